/* The libvips peer of the whole-command comparison (host_compare.sh): loads
 * an 8-bit picture, adds Gaussian noise to every channel of every pixel (one
 * noise image per band, mean 0 and sigma 20, about the strength of the
 * ImageMagick chain there; clipped back to 8 bits), and saves it in the
 * format its name gives, all through the C API in one pipeline, as a program
 * written for speed would. The threads are libvips' own (VIPS_CONCURRENCY).
 *   vips_noise_peer IN OUT
 */
#include <vips/vips.h>

#include <stdio.h>

static int Run(const char* in, const char* out)
{
    VipsImage* base = vips_image_new();
    /* Unreferenced with base: the picture, each band's noise, the joined
     * noise, the sum and the 8-bit result. */
    VipsImage** t = (VipsImage**) vips_object_local_array(VIPS_OBJECT(base), 9);
    VipsImage** noise = t + 1;
    int status = -1;
    if (!(t[0] = vips_image_new_from_file(in, "access", VIPS_ACCESS_SEQUENTIAL, NULL)))
        goto done;
    const int width = vips_image_get_width(t[0]), height = vips_image_get_height(t[0]);
    const int bands = VIPS_MIN(vips_image_get_bands(t[0]), 4);
    for (int b = 0; b < bands; ++b)
        if (vips_gaussnoise(&noise[b], width, height, "mean", 0.0, "sigma", 20.0, "seed", b + 1, NULL))
            goto done;
    if (vips_bandjoin(noise, &t[5], bands, NULL) || vips_add(t[0], t[5], &t[6], NULL) ||
        vips_cast(t[6], &t[7], VIPS_FORMAT_UCHAR, NULL) || vips_image_write_to_file(t[7], out, NULL))
        goto done;
    status = 0;
done:
    if (status)
        fprintf(stderr, "vips_noise_peer: %s", vips_error_buffer());
    g_object_unref(base);
    return status;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: vips_noise_peer IN OUT\n");
        return 2;
    }
    if (VIPS_INIT(argv[0]))
        vips_error_exit(NULL);
    const int status = Run(argv[1], argv[2]);
    vips_shutdown();
    return status ? 1 : 0;
}
