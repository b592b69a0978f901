#include "png/png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace host {

namespace {

struct File {
    FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

}  // namespace

bool png_write_rgb(const char* path, int w, int h, const uint8_t* rgb, std::string* err) {
    File file;
    file.f = std::fopen(path, "wb");
    if (!file.f) {
        if (err) *err = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        if (err) *err = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (err) *err = std::string("cannot write ") + path;
        return false;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * w * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool png_write_indexed(const char* path, int w, int h, const uint8_t* idx,
                       const uint8_t palette[16][3], int scale, std::string* err) {
    if (scale < 1) scale = 1;
    const int W = w * scale, H = h * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t c = idx[(y / scale) * w + x / scale] & 15;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
            p[0] = expand6(palette[c][0]);
            p[1] = expand6(palette[c][1]);
            p[2] = expand6(palette[c][2]);
        }
    return png_write_rgb(path, W, H, rgb.data(), err);
}

bool png_encode_indexed(int w, int h, const uint8_t* idx, const uint8_t palette[16][3],
                        std::vector<uint8_t>* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 16;
    uint8_t map[16][3];
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) map[i][k] = expand6(palette[i][k]);
    // The indices must not point past the 16 entries of the map.
    std::vector<uint8_t> pix(idx, idx + static_cast<size_t>(w) * h);
    for (uint8_t& p : pix) p &= 15;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, pix.data(), 0, map)) return false;
    out->resize(size);
    const bool ok = png_image_write_to_memory(&image, out->data(), &size, 0, pix.data(), 0, map);
    out->resize(ok ? size : 0);
    png_image_free(&image);
    return ok;
}

bool png_read_rgba(const char* path, int* w, int* h, std::vector<uint8_t>* rgba, std::string* err) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        if (err) *err = std::string(path) + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    rgba->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
        if (err) *err = std::string(path) + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    return true;
}

}  // namespace host
