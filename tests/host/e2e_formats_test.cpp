// End to end with TIFF, WebP, HEIF, AVIF and JPEG XL: bin/nubrel on
// pictures in those formats,
// checked against the independent model of the effect byte for byte, and
// the command's answers to damaged files and to a cancel during decoding.

#include "ByteSink.h"
#include "PictureFiles.h"
#include "TiffCodec.h"
#include "WebpCodec.h"
#include "support/EffectModel.h"
#include "support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Saves the picture through WritePicture for use as test input. The ASSERT in here returns from
// this helper alone: the failure is recorded, but the calling test goes on to its next statement.
void WriteAs(const Picture& picture, PictureFormat format, const std::string& path)
{
    WriteOptions options;
    options.format = format;
    // The model starts from the picture in memory and the command from this file, so a lossy
    // encoding would make the two differ before the effect is applied.
    options.lossless = true;
    Result<void> written = WritePicture(picture, path, options, nullptr);
    ASSERT_TRUE(written.ok()) << written.failure().message;
}

// Reads a file back with the default limits. ASSERT needs a void function, so a failed read is
// recorded with ADD_FAILURE and gives null; callers have to test the pointer before they use it.
std::unique_ptr<Picture> ReadAny(const std::string& path)
{
    Result<DecodedPicture> decoded = ReadPicture(path, DecodeLimits{});
    if (!decoded.ok()) {
        ADD_FAILURE() << decoded.failure().message;
        return nullptr;
    }
    return std::move(decoded->picture);
}

struct FormatCase {
    PixelKind kind;
    const char* in;   // extension of the input
    const char* out;  // extension of the output
    std::vector<std::string> extra;
};

// Builds the suffix of a test's name, so a Grey case from tif to png becomes grey_tif_to_png. The
// extra arguments are not part of it: two cases with the same kind and extensions would get the
// same name, which GoogleTest refuses.
std::string FormatCaseName(const ::testing::TestParamInfo<FormatCase>& info)
{
    // Indexed by the number behind PixelKind, so the order of these words has to follow the order
    // of that enum.
    static const char* const kKinds[] = {"grey", "greyalpha", "rgb", "rgba"};
    return std::string(kKinds[int(info.param.kind)]) + "_" + info.param.in + "_to_" + info.param.out;
}

class FormatsMatchModel : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override
    {
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
    }
};

// Takes one picture along two paths: through a file, the command and the file it writes, and
// through the model in memory. The pixels at the two ends have to be equal.
TEST_P(FormatsMatchModel, ByteForByte)
{
    const FormatCase& c = GetParam();
    ScratchDir dir;
    auto input = MakePicture(41, 27, c.kind, 5);
    const std::string in = dir / (std::string("in.") + c.in), out = dir / (std::string("out.") + c.out);
    // FormatFromName's result is dereferenced without a test, so a new case may use only an
    // extension it knows.
    WriteAs(*input, *FormatFromName(in), in);
    std::vector<std::string> args = {"apply", "--seed", "77", "--depth", "30", "--noise", "20", "--max-shift", "2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(in);
    args.push_back(out);
    RunResult run = RunNubrel(args, PrefsEnv(dir));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The same seed as --seed 77 above, set immediately before the model runs; a call to rand() in
    // between would shift the sequence.
    std::srand(77);
    // Depth 30, noise 20 and shift 2 repeat the command line and have to change with it. The
    // rectangle names its last column and row: a picture of 41 x 27 ends at 40 and 26. The model
    // changes input in place, which is why input is what the output is compared with below.
    ApplyModel(*input, {30, 20, 2, 2}, {0, 0, 40, 26});
    auto output = ReadAny(out);
    ASSERT_TRUE(output);
    EXPECT_TRUE(SamePixels(*input, *output));
}

// Outputs in WebP, HEIF, AVIF and JPEG XL carry --lossless, as the comparison allows no difference
// at all. The case with --threads 3 is held to the same model as the others, so the number of
// threads must not change a pixel.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatsMatchModel,
    ::testing::Values(FormatCase{PixelKind::Grey, "tif", "png", {}},
                      FormatCase{PixelKind::GreyAlpha, "tiff", "tif", {"--compression", "deflate"}},
                      FormatCase{PixelKind::RGB, "tif", "png", {}},
                      FormatCase{PixelKind::RGBA, "tif", "webp", {"--lossless"}},
                      FormatCase{PixelKind::Grey, "webp", "webp", {"--lossless"}},
                      FormatCase{PixelKind::RGB, "png", "webp", {"--lossless", "--effort", "9"}},
                      FormatCase{PixelKind::RGBA, "tif", "tif", {"--threads", "3"}},
                      FormatCase{PixelKind::GreyAlpha, "webp", "png", {}},
                      FormatCase{PixelKind::RGB, "webp", "tiff", {}},
                      FormatCase{PixelKind::RGBA, "webp", "png", {}},
                      FormatCase{PixelKind::RGB, "heic", "heif", {"--lossless"}},
                      FormatCase{PixelKind::RGBA, "avif", "png", {}},
                      FormatCase{PixelKind::RGBA, "png", "avif", {"--lossless"}},
                      FormatCase{PixelKind::Grey, "jxl", "jxl", {"--lossless"}},
                      FormatCase{PixelKind::RGBA, "jxl", "png", {}}),
    FormatCaseName);

class FormatsCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!AddOnBuilt())
            GTEST_SKIP() << "the add-on is not built";
    }
};

TEST_F(FormatsCommand, ContentDecidesTheInputAndFormatOrNameTheOutput)
{
    ScratchDir dir;
    auto picture = MakePicture(20, 10, PixelKind::RGB, 2);
    // The name says PNG and the bytes say TIFF, so a reader that went by the extension would fail
    // on both runs below.
    WriteAs(*picture, PictureFormat::Tiff, dir / "really-a-tiff.png");
    auto env = PrefsEnv(dir);
    // With "-" as the output there is no name to take a format from, so --format has to supply it.
    RunResult run = RunNubrel({"apply", "--seed", "1", "--format", "webp", dir / "really-a-tiff.png", "-"}, env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(LooksLikeWebp(reinterpret_cast<const unsigned char*>(run.out.data()), run.out.size()));
    // The upper-case ending also checks that the output's extension is matched without regard to
    // case.
    ASSERT_EQ(RunNubrel({"apply", "--seed", "1", dir / "really-a-tiff.png", dir / "o.TIFF"}, env).exitCode, 0);
    const std::string tiff = ReadFile(dir / "o.TIFF");
    EXPECT_TRUE(LooksLikeTiff(reinterpret_cast<const unsigned char*>(tiff.data()), tiff.size()));
}

// --effort: PNG's level under another name, lossless WebP's effort; out of
// its range, for another format, for lossy WebP or beside --png-level it
// is refused before anything is written.
TEST_F(FormatsCommand, EffortIsForPngAndLosslessWebpOnly)
{
    ScratchDir dir;
    auto picture = MakePicture(30, 20, PixelKind::RGB, 4);
    WritePng(*picture, dir / "in.png");
    auto env = PrefsEnv(dir);
    // Each run has the same input and the same seed, so two output files can differ only through
    // the options given here.
    auto run = [&](std::vector<std::string> options, const std::string& out) {
        std::vector<std::string> args = {"apply", "-q", "--seed", "3"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir / "in.png");
        args.push_back(dir / out);
        return RunNubrel(args, env);
    };
    // The o.webp row is the lossy case simply because --lossless is absent. Messages are compared
    // whole, so a change of wording in the command has to be repeated here.
    const struct {
        std::vector<std::string> options;
        const char* out;
        const char* message;
    } refused[] = {
        {{"--effort", "10"}, "o.png", "nubrel: --effort: 10 is outside 0..9\n"},
        {{"--effort", "2"}, "o.jpg", "nubrel: --effort does nothing for JPEG output (it is for PNG or lossless WebP)\n"},
        {{"--effort", "2"}, "o.webp",
         "nubrel: --effort does nothing for lossy WebP output (it is for PNG or lossless WebP)\n"},
        {{"--effort", "2", "--png-level", "2"}, "o.png",
         "nubrel: --effort and --png-level both set PNG's level; give one of them (--effort is for PNG and lossless "
         "WebP)\n"},
    };
    for (const auto& r : refused) {
        RunResult result = run(r.options, r.out);
        EXPECT_EQ(result.exitCode, EX_USAGE) << r.options[0];
        EXPECT_EQ(result.err, r.message);
        EXPECT_FALSE(Exists(dir / r.out)) << r.out;
    }
    for (const char* level : {"0", "1", "6"}) {
        ASSERT_EQ(run({"--effort", level}, "effort.png").exitCode, 0);
        ASSERT_EQ(run({"--png-level", level}, "level.png").exitCode, 0);
        // Compares the files, not the pixels: equal bytes mean that both options led to the same
        // compression.
        EXPECT_TRUE(ReadFile(dir / "effort.png") == ReadFile(dir / "level.png")) << level;
    }
    // Lossless WebP: without --effort, --quality is the effort it was.
    ASSERT_EQ(run({"--lossless", "--quality", "90"}, "quality.webp").exitCode, 0);
    // Quality 90 and effort 7 are one pair of the mapping between the two options; if the mapping
    // moves, the files below stop being equal.
    ASSERT_EQ(run({"--lossless", "--effort", "7"}, "effort.webp").exitCode, 0);
    EXPECT_TRUE(ReadFile(dir / "quality.webp") == ReadFile(dir / "effort.webp"));
}

TEST_F(FormatsCommand, DamagedFilesAreBadDataWithOneLineAndNothingWritten)
{
    ScratchDir dir;
    auto picture = MakePicture(64, 48, PixelKind::RGB, 3);
    WriteAs(*picture, PictureFormat::Tiff, dir / "good.tif");
    WriteAs(*picture, PictureFormat::Webp, dir / "good.webp");
    WriteAs(*picture, PictureFormat::Heif, dir / "good.heic");
    WriteAs(*picture, PictureFormat::JpegXl, dir / "good.jxl");
    const std::string tiff = ReadFile(dir / "good.tif"), webp = ReadFile(dir / "good.webp");
    const std::string heif = ReadFile(dir / "good.heic"), jxl = ReadFile(dir / "good.jxl");
    // A TIFF whose strips point past the end of the file, and one whose
    // first directory lies; a WebP cut in half.
    std::string strips = tiff.substr(0, tiff.size() / 2) + tiff.substr(tiff.size() - 400);
    std::string header = tiff;
    // Bytes 4 to 7 of a TIFF header hold the offset of the first directory. In a little-endian
    // file byte 4 is the lowest, so the offset now ends in F0 and the rest of the file is
    // unchanged.
    header[4] = char(0xF0);
    WriteFile(dir / "strips.tif", strips);
    WriteFile(dir / "header.tif", header);
    WriteFile(dir / "cut.webp", webp.substr(0, webp.size() / 2));
    // A HEIF cut in half and one whose first box lies about its size; a
    // JPEG XL cut in half and one with a damaged header.
    std::string box = heif;
    // A box starts with its size as four bytes, highest first. Byte 3 is the lowest, so with zeros
    // above it the box claims 127 bytes.
    box[3] = char(0x7f);
    std::string jxlHeader = jxl;
    // Flipping every bit changes the byte whatever it held, where a fixed value might happen to
    // match. Bytes 0 and 1, the signature of a bare JPEG XL codestream, stay as they were.
    jxlHeader[2] = char(jxlHeader[2] ^ 0xff);
    jxlHeader[3] = char(jxlHeader[3] ^ 0xff);
    WriteFile(dir / "cut.heic", heif.substr(0, heif.size() / 2));
    WriteFile(dir / "box.heic", box);
    WriteFile(dir / "cut.jxl", jxl.substr(0, jxl.size() / 2));
    WriteFile(dir / "header.jxl", jxlHeader);
    // The output exists beforehand, so the test shows that a failed run leaves an old file alone,
    // not merely that it creates none.
    WriteFile(dir / "out.png", "keep");
    for (const char* name : {"strips.tif", "header.tif", "cut.webp", "cut.heic", "box.heic", "cut.jxl", "header.jxl"}) {
        RunResult run = RunNubrel({"apply", dir / name, dir / "out.png"}, PrefsEnv(dir));
        EXPECT_EQ(run.exitCode, 65) << name << ": " << run.err;
        // One line, ours, naming the file: libtiff prints nothing itself.
        EXPECT_EQ(run.err.rfind("nubrel: " + dir / name + ": ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(ReadFile(dir / "out.png"), "keep");
    }
    // The full listing also catches a temporary file left behind under a name no other check would
    // look for.
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{"box.heic", "cut.heic", "cut.jxl", "cut.webp", "good.heic", "good.jxl",
                                        "good.tif", "good.webp", "header.jxl", "header.tif", "out.png", "strips.tif"}));
}

// The write callback for giflib: UserData is the string handed to EGifOpen. The return value is
// the number of bytes taken, and anything other than length counts as a failed write.
int AppendGif(GifFileType* gif, const GifByteType* bytes, int length)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), size_t(length));
    return length;
}

// A 12 x 9 GIF of two frames over four colours.
std::string TwoFrameGif()
{
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    const GifColorType colours[4] = {{0, 0, 0}, {250, 20, 20}, {20, 250, 20}, {20, 20, 250}};
    // GifMakeMapObject accepts only a power of two as the number of colours. The map stays the
    // caller's and is freed at the end.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, 12, 9, 8, 0, map);
    std::vector<GifPixelType> line(12);
    for (int frame = 0; frame < 2; ++frame) {
        // No colour map of its own, so the frame uses the one from the screen descriptor.
        EGifPutImageDesc(gif, 0, 0, 12, 9, false, nullptr);
        for (int y = 0; y < 9; ++y) {
            // The index moves on by one from frame to frame, so the frames differ at every pixel:
            // x 1, y 0 is colour 3 in the first and (3 + 0 + 1) % 4 = 0 in the second.
            for (int x = 0; x < 12; ++x)
                line[size_t(x)] = GifPixelType((x * 3 + y + frame) % 4);
            EGifPutLine(gif, line.data(), 12);
        }
    }
    // Closing writes the GIF's trailer through the callback, so it has to happen before out is
    // returned.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A CMYK JPEG as libjpeg writes it, with Adobe's marker.
std::string CmykJpeg()
{
    JpegFixture fixture;
    fixture.width = 20;
    fixture.height = 10;
    fixture.components = 4;
    fixture.colourSpace = JCS_CMYK;
    // One row is 20 pixels of 4 samples, hence 80; the last value, 79 * 3 = 237, still fits a
    // byte. A change of width or components has to change this count too.
    for (size_t i = 0; i < 80; ++i)
        fixture.row.push_back(uint8_t(i * 3));
    return JpegFixtureBytes(fixture);
}

// GIF and CMYK JPEG come in, each with its note; GIF does not go out.
TEST_F(FormatsCommand, GifAndCmykJpegAreReadWithANoteAndGifIsNoOutput)
{
    ScratchDir dir;
    WriteFile(dir / "anim.gif", TwoFrameGif());
    WriteFile(dir / "print.jpg", CmykJpeg());
    const auto env = PrefsEnv(dir);
    const struct {
        const char* in;
        const char* note;
        int32 width;
    } cases[] = {
        {"anim.gif", ": the animation has 2 frames; only the first is read\n", 12},
        {"print.jpg", ": CMYK converted to RGB by the plain formula", 20},
    };
    for (const auto& c : cases) {
        RunResult run = RunNubrel({"apply", "--seed", "3", dir / c.in, dir / "out.png"}, env);
        ASSERT_EQ(run.exitCode, 0) << c.in << ": " << run.err;
        // rfind from position 0 tests for a prefix, so the CMYK note may go on after the words
        // given here.
        EXPECT_EQ(run.err.rfind("nubrel: " + dir / c.in + c.note, 0), 0u) << run.err;
        auto output = ReadAny(dir / "out.png");
        ASSERT_TRUE(output);
        EXPECT_EQ(output->Width(), c.width);
        EXPECT_EQ(output->Kind(), PixelKind::RGB);
    }
    RunResult run = RunNubrel({"apply", dir / "print.jpg", dir / "again.gif"}, env);
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(run.err, "nubrel: " + dir / "again.gif" +
                           ": GIF is read but not written; nubrel writes PNG, JPEG, TIFF, WebP, HEIF, AVIF, JPEG XL\n");
    // Both good runs wrote to the same out.png, and the refused run left no again.gif.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"anim.gif", "out.png", "print.jpg"}));
}

TEST_F(FormatsCommand, PictureOverTheLargestBitmapIsBadDataWithItsSize)
{
    ScratchDir dir;
    // A PNG header of 40000 x 30000 RGBA pixels and nothing else.
    std::string ihdr = std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {40000u, 30000u})
        for (int s = 24; s >= 0; s -= 8)
            ihdr += char(v >> s);
    // Eight bits a sample, colour type 6 (RGBA), then compression, filter and interlace all zero.
    ihdr += std::string("\x08\x06\0\0\0", 5);
    // A PNG checksum covers the chunk's type and data but not its length: skip 4 bytes, then take
    // 4 + 13 = 17.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data() + 4), 17));
    for (int s = 24; s >= 0; s -= 8)
        ihdr += char(crc >> s);
    WriteFile(dir / "huge.png", std::string("\x89PNG\r\n\x1a\n", 8) + ihdr);
    // The picture has 1,200,000,000 pixels, so the raised --max-pixels lets it through and the
    // bitmap limit has to refuse it: at 4 bytes a pixel it needs 4,800,000,000 bytes, over
    // 4,294,967,296.
    RunResult run = RunNubrel({"apply", "--max-pixels", "2000000000", dir / "huge.png", dir / "out.png"},
                              PrefsEnv(dir));
    EXPECT_EQ(run.exitCode, 65) << run.err;
    EXPECT_NE(run.err.find("40000 x 30000"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("more than the largest bitmap (4294967296 bytes)"), std::string::npos) << run.err;
}

TEST_F(FormatsCommand, PictureOverAFormatsLargestSideIsBadDataBeforeTheRun)
{
    ScratchDir dir;
    WritePng(*MakePicture(70000, 4, PixelKind::RGB, 1), dir / "wide.png");
    WritePng(*MakePicture(4, 17000, PixelKind::Grey, 1), dir / "tall.png");
    // Each picture breaks the limit on one side only: 70000 is over 65500 in width, 17000 over
    // 16383 in height.
    const struct {
        const char* in;
        const char* out;
        const char* says;
    } cases[] = {
        {"wide.png", "out.jpg", "out.jpg: picture is 70000 x 4; JPEG holds at most 65500 x 65500"},
        {"tall.png", "out.webp", "out.webp: picture is 4 x 17000; WebP holds at most 16383 x 16383"},
    };
    for (const auto& c : cases) {
        RunResult run = RunNubrel({"apply", "-v", dir / c.in, dir / c.out}, PrefsEnv(dir));
        EXPECT_EQ(run.exitCode, 65) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The run is verbose, and the word "seed" in its output is taken as the sign that the
        // effect started.
        EXPECT_EQ(run.err.find("seed"), std::string::npos) << "the effect ran: " << run.err;
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"tall.png", "wide.png"}));
}

// How many threads the process runs: the signal watcher is the second.
int Threads(pid_t pid)
{
    // Linux lists one directory entry per thread under /proc/<pid>/task; names that begin with a
    // dot are skipped. If the directory cannot be opened the count stays 0, which the caller sees
    // as too few threads.
    int n = 0;
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

TEST_F(FormatsCommand, SignalWhileReadingSaysCancelledLikeTheLaterPhases)
{
    ScratchDir dir;
    WritePng(*MakePicture(200, 100, PixelKind::RGB, 1), dir / "in.png");
    const std::string picture = ReadFile(dir / "in.png");
    int in[2], err[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(err), 0);
    // Built before the fork and kept alive in the child until exec, because putenv stores the
    // pointer it is given and makes no copy.
    const std::string db = "LIBPREFS_DB=" + dir / "prefs.sqlite";
    const std::string out = dir / "out.png";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(in[1]);
        ::close(err[0]);
        ::putenv(const_cast<char*>(db.c_str()));
        ::execl(NUBREL_BIN, NUBREL_BIN, "apply", "--addon", NUBREL_ADDON_PATH, "-", out.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(err[1]);
    // The command waits for standard input with its signal watcher running;
    // the signal lands before the picture is decoded.
    for (int i = 0; i < 500 && Threads(pid) < 2; ++i)
        ::usleep(10000);
    // The loop above gives up after 500 waits of 10 ms, about 5 seconds. Stopping here keeps the
    // signal from being sent to a command that is not ready for it.
    ASSERT_GE(Threads(pid), 2);
    ::kill(pid, SIGINT);
    ::usleep(50000);
    // The command has to be still reading after the signal: with no reader left, this write would
    // raise SIGPIPE in the test itself.
    ASSERT_EQ(::write(in[1], picture.data(), picture.size()), ssize_t(picture.size()));
    ::close(in[1]);
    std::string said;
    char buffer[4096];
    // Reads to the end before waiting for the child, so the child cannot block on a full pipe. The
    // end comes only because the parent closed its own copy of err[1] above.
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The command has to die of the signal, not exit with a code, so that its parent can tell it
    // was interrupted. A failed exec would exit with 127 and fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << said;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(said, "nubrel: standard input: cancelled; nothing written\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.png"}));
}

}  // namespace
