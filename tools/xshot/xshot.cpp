// xshot: writes what $DISPLAY shows to a PNG file: the largest visible top-level
// window, or the whole screen when there is none.
//   xshot <file.png>
// Exit status 0 on success, 1 when the display or the file cannot be had.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <lodepng.h>

#include <cstdio>
#include <vector>

namespace {

// Position of the lowest set bit of a channel mask (its shift).
int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  return shift;
}

std::vector<unsigned char> read_rgba(XImage* image) {
  const int rs = mask_shift(image->red_mask), gs = mask_shift(image->green_mask),
            bs = mask_shift(image->blue_mask);
  std::vector<unsigned char> rgba(size_t(image->width) * image->height * 4);
  for (int y = 0; y < image->height; y++) {
    for (int x = 0; x < image->width; x++) {
      const unsigned long p = XGetPixel(image, x, y);
      unsigned char* out = &rgba[(size_t(y) * image->width + x) * 4];
      out[0] = (p & image->red_mask) >> rs;
      out[1] = (p & image->green_mask) >> gs;
      out[2] = (p & image->blue_mask) >> bs;
      out[3] = 255;
    }
  }
  return rgba;
}

// The largest viewable child of the root window, or the root itself.
Window pick_window(Display* display, Window root) {
  Window parent = 0, unused = 0, *children = nullptr;
  unsigned count = 0;
  Window best = root;
  long best_area = 0;
  if (XQueryTree(display, root, &unused, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; i++) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
      if (long(a.width) * a.height > best_area) {
        best_area = long(a.width) * a.height;
        best = children[i];
      }
    }
    if (children) XFree(children);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xshot <file.png>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xshot: cannot open display\n");
    return 1;
  }
  const Window root = pick_window(display, DefaultRootWindow(display));
  XWindowAttributes attributes;
  XImage* image = nullptr;
  if (XGetWindowAttributes(display, root, &attributes))
    image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "xshot: cannot read the screen\n");
    XCloseDisplay(display);
    return 1;
  }
  const std::vector<unsigned char> rgba = read_rgba(image);
  const unsigned width = image->width, height = image->height;
  XDestroyImage(image);
  XCloseDisplay(display);
  const unsigned error = lodepng::encode(argv[1], rgba, width, height);
  if (error) {
    std::fprintf(stderr, "xshot: %s\n", lodepng_error_text(error));
    return 1;
  }
  return 0;
}
