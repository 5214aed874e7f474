/* Decodes an image with stb_image and writes it to standard output as
   binary PPM, top row first, alpha dropped: stb_tga_decode IN.tga. */
#include <stdio.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: stb_tga_decode IN.tga > OUT.ppm\n");
        return 2;
    }
    int w, h, n;
    unsigned char *rgb = stbi_load(argv[1], &w, &h, &n, 3);
    if (!rgb) {
        fprintf(stderr, "stb_tga_decode: %s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    printf("P6\n%d %d\n255\n", w, h);
    fwrite(rgb, 3, (size_t)w * (size_t)h, stdout);
    stbi_image_free(rgb);
    return ferror(stdout) ? 1 : 0;
}
