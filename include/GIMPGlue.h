#pragma once
// The host glue: process-wide globals that describe the current run (its
// accessors, selection, colours, the host's progress invoker and cancel
// queue, and the cancellation latch), the progress and cancellation calls,
// and the column transfer between a bitmap and a packed buffer.
//
// The globals serve one run at a time, on the thread that called into the
// add-on; they only borrow what the host owns and are never freed here.
// Nothing in this header is exported from the add-on module.

#include "BitmapAccessor.h"
#include "RunContext.h"

#include <app/Invoker.h>
#include <app/Message.h>
#include <app/MessageQueue.h>
#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

// The run the glue serves, one record: set whole by gimp_begin_run (the
// driver's context) or gimp_init_glue (read from a message here).
extern RunContext GlueRun;

// The run globals by their own names; each is a field of GlueRun.
extern BRect& SelBounds;                // the run's selection; (-1, -1, 0, 0) at load
extern BitmapAccessor*& SrcBitmap;      // the run's source accessor
extern BitmapAccessor*& DestBitmap;     // the run's destination accessor (may be null)
extern BInvoker*& ProgressInvoker;      // the host's progress channel (may be null)
extern BMessageQueue*& CancelQueue;     // where the host posts '_CNC' (may be null)
extern bool& WasCancelled;              // the cancellation latch
extern rgb_color& fore;                 // last colours a run supplied
extern rgb_color& back;

// What code of a cancel request in CancelQueue.
constexpr uint32 kCancelRequest = 0x5F434E43;  // '_CNC'

// Starts a run: resets the latch and fills the globals from the source's
// bounds and the extension message (may be null). Prints "CancelQueue: %p"
// on standard output when a message is given.
void gimp_init_glue(BitmapAccessor* source, BitmapAccessor* destination, BMessage* extension);
// The same for a context already read (ReadGlueInputs or ReadRunContext):
// it becomes GlueRun, and the line is printed when it came from a message.
void gimp_begin_run(const RunContext& run);
// Sends the phase label through ProgressInvoker (also after cancellation).
void gimp_progress_init(const char* label);
// Reports a fraction through the given invoker; false once the run is
// cancelled (the cancel request stays in the queue).
bool gimp_progress_update(BInvoker* invoker, float fraction);
// Reports done / total through ProgressInvoker; false once the run is
// cancelled (the cancel request is taken out of the queue and deleted).
bool gimp_do_progress(int32 done, int32 total);
// Forgets the run's accessors, invoker and queue.
void gimp_shutdown_glue();

// Column transfer: one pixel column x, rows first..last inclusive, between the
// bitmap and a packed buffer of (last - first + 1) * trunc(BytesPerPixel())
// bytes that the caller owns. The caller keeps x and the rows inside the
// bitmap. get_col declares its read unchanged; set_col's write is a change.
void get_col(BitmapAccessor* accessor, unsigned char* buffer, int32 x, int32 first, int32 last);
void set_col(BitmapAccessor* accessor, const unsigned char* buffer, int32 x, int32 first, int32 last);

// ---------------------------------------------------------------------------
// Image service: GIMPImage wraps one accessor and moves pixels between it and
// packed buffers that the caller owns (rows of a block, a row run or a column
// run, one pixel after another with no gaps). Reads end with BitsNotChanged so
// a reporting accessor does not see them as changes; writes, and the two
// address queries gimp_image_data and gimp_image_scanline, do not, so the
// accessor reports what was (or may be) written.
//
// Ownership: an image over a borrowed accessor (borrowed true) leaves it to
// its owner, who keeps it alive longer than the image; an image that made its
// own accessor (a temporary one) deletes it, and with it its bitmap.
// Same thread rules as the run globals: one run at a time, the caller's thread.

// A pixel format code of the image service: 0 RGB, 1 grey, 2 indexed,
// 3 RGB with alpha, -1 the run source's own format.
typedef int32 ImageType;

class GIMPImage {
public:
    // temporary false: wraps (borrows) accessor. temporary true: makes a
    // scratch image of its own with accessor's bounds and format.
    GIMPImage(BitmapAccessor* accessor, bool temporary);
    GIMPImage(const GIMPImage&) = delete;
    GIMPImage& operator=(const GIMPImage&) = delete;
    virtual ~GIMPImage();

    // Copies rect, row by row, from source's bitmap to the same place in this
    // one; the caller keeps rect inside both.
    void Copy(GIMPImage* source, BRect rect);
    // A width x height block at (x, y); only the part inside Bounds() moves,
    // to or from the matching place of the buffer.
    void GetRect(unsigned char* buffer, int32 x, int32 y, int32 width, int32 height) const;
    void SetRect(const unsigned char* buffer, int32 x, int32 y, int32 width, int32 height) const;
    // height pixels of column x from row y; GetCol reads column 0 for a
    // negative x. The caller keeps the run inside the bitmap.
    void GetCol(unsigned char* buffer, int32 x, int32 y, int32 height) const;
    void SetCol(const unsigned char* buffer, int32 x, int32 y, int32 height);
    // width pixels of row y from column x; GetRow reads row 0 for a negative
    // y. The caller keeps the run inside the bitmap.
    void GetRow(unsigned char* buffer, int32 x, int32 y, int32 width) const;
    void CopyRow(const unsigned char* buffer, int32 x, int32 y, int32 width);

    BitmapAccessor* accessor;  // through which every pixel is reached
    int32 stride;              // bytes per row as gimp_image_data last saw; -1 before
    bool borrowed;             // the accessor belongs to someone else
    int32 bytesPerPixel;       // whole bytes per pixel at construction (informative)
};

// The colour space of an ImageType; 0 for an unknown code. -1 asks SrcBitmap.
color_space MapColorSpace(ImageType type);

// A new image over DestBitmap after giving it a fresh width x height bitmap
// of the type's format; null when there is no DestBitmap or its CreateBitmap
// fails. The name is not used. The caller frees the image.
GIMPImage* gimp_new_image(const char* name, int32 width, int32 height, ImageType type);
// A new scratch image with SrcBitmap's bounds and format and a bitmap of its
// own. The caller frees it.
GIMPImage* gimp_temp_image();
// Deletes image (null is allowed).
void gimp_free_image(GIMPImage* image);

// 3 for 32-bit RGB with or without alpha, 1 for grey, 5 for anything else.
int32 gimp_image_type(GIMPImage* image);
// 4 for 32-bit RGB with or without alpha, 1 for grey, 0 for anything else.
int32 gimp_image_channels(GIMPImage* image);
int32 gimp_image_width(GIMPImage* image);
int32 gimp_image_height(GIMPImage* image);
// The stride field: -1 until the first gimp_image_data.
int32 gimp_image_stride(GIMPImage* image);
// Address of the top-left pixel; records the bytes per row in the stride
// field. The whole bitmap counts as changed.
void* gimp_image_data(GIMPImage* image);
// Address of pixel (first, y); the run first..last counts as changed.
void* gimp_image_scanline(GIMPImage* image, int32 y, int32 first, int32 last);
// The run's selection as first column and row and one past the last ones;
// image is not used.
void gimp_image_area(GIMPImage* image, int* x1, int* y1, int* x2, int* y2);
// Red, green and blue of fore / back.
void gimp_foreground_color(unsigned char* red, unsigned char* green, unsigned char* blue);
void gimp_background_color(unsigned char* red, unsigned char* green, unsigned char* blue);
