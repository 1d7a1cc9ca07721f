/* libvips' Lanczos-3 resize of a 4-band 8-bit picture on one thread, with the whole kernel (no box shrink
 * first), for bench/compare.py. Prints the best milliseconds per resize over the given seconds.
 *
 *   vips_scale WIDTH HEIGHT OUT_WIDTH OUT_HEIGHT SECONDS
 */
#include <stdio.h>
#include <stdlib.h>

#include <vips/vips.h>

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: vips_scale WIDTH HEIGHT OUT_WIDTH OUT_HEIGHT SECONDS\n");
        return 2;
    }
    if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
    /* A single thread, so that the result compares the scaling itself and not the number of cores. */
    vips_concurrency_set(1);
    /* libvips remembers recent operations and could answer a repeated resize from its cache; with
       the cache off, each round computes again. */
    vips_cache_set_max(0);
    const int width = atoi(argv[1]), height = atoi(argv[2]);
    const int outWidth = atoi(argv[3]), outHeight = atoi(argv[4]);
    const double seconds = atof(argv[5]);

    /* The cast comes first so that the product is formed in size_t, not int. */
    const size_t bytes = (size_t)width * height * 4;
    unsigned char *pixels = malloc(bytes);
    /* Seed, generator and channel formulas match photo() in bench/bitmap_bench.cpp, so both scale
       the same pixels. The casts to unsigned char wrap as the masks do there. */
    unsigned state = 12345;
    for (size_t i = 0; i < bytes; i += 4) {
        const size_t p = i / 4, x = p % width, y = p / width;
        state = state * 1664525u + 1013904223u;
        const unsigned texture = state >> 28;
        pixels[i] = (unsigned char)(x * 255 / width + texture);
        pixels[i + 1] = (unsigned char)(y * 255 / height + texture);
        pixels[i + 2] = (unsigned char)((x + y) * 127 / (width + height) + 64 + texture);
        pixels[i + 3] = 255;
    }
    /* The image refers to this buffer without copying it, so pixels must stay allocated until the
       image is released. */
    VipsImage *in = vips_image_new_from_memory(pixels, bytes, width, height, 4, VIPS_FORMAT_UCHAR);
    if (in == NULL) vips_error_exit(NULL);

    double best = 1e300;
    const gint64 end = g_get_monotonic_time() + (gint64)(seconds * 1e6);
    /* The body runs before the time is checked, so even 0 seconds gives one measurement. */
    do {
        const gint64 start = g_get_monotonic_time();
        VipsImage *out = NULL;
        /* Each axis has its own scale: 4000 × 3000 to 256 × 256 gives 0.064 across and about 0.085
           down. A gap of 0.0 turns off the shrinking ahead of the kernel; it must be written as a
           double, since the arguments are variadic. */
        if (vips_resize(in, &out, (double)outWidth / width, "vscale", (double)outHeight / height, "kernel",
                        VIPS_KERNEL_LANCZOS3, "gap", 0.0, NULL))
            vips_error_exit(NULL);
        size_t size = 0;
        /* libvips works lazily: the resize above mostly sets up the pipeline, and the pixels are
           computed here. The clock therefore stops after this call. */
        void *result = vips_image_write_to_memory(out, &size);
        if (result == NULL) vips_error_exit(NULL);
        const double ms = (double)(g_get_monotonic_time() - start) / 1000.0;
        if (ms < best) best = ms;
        g_free(result);
        g_object_unref(out);
    } while (g_get_monotonic_time() < end);
    printf("%.4f\n", best);
    g_object_unref(in);
    free(pixels);
    vips_shutdown();
    return 0;
}
