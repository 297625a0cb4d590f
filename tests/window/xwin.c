/* X helpers for the window test.
 *
 *   xwin close WINDOW-ID        ask the window to close as a window manager
 *                               does when its close button is clicked (a
 *                               WM_DELETE_WINDOW message; xdotool can only
 *                               destroy a window or kill its client)
 *   xwin shows WINDOW-ID PNG    whether the window shows the picture in PNG
 *                               as the window front end places it: 4:3, a
 *                               whole multiple of 640 x 480 where one fits
 *                               (else the largest 4:3 rectangle), centred,
 *                               nearest pixels, black around it
 *
 * Exit status 0 yes / sent, 1 no (with the first difference), 2 misuse. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int close_window(Display* d, Window w) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  Status ok = XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  return ok ? 0 : 1;
}

static int shows(Display* d, Window w, const char* path) {
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path)) {
    fprintf(stderr, "xwin: cannot read %s\n", path);
    return 2;
  }
  png.format = PNG_FORMAT_RGB;
  int pw = (int)png.width, ph = (int)png.height;
  unsigned char* pic = malloc(PNG_IMAGE_SIZE(png));
  if (!pic || !png_image_finish_read(&png, NULL, pic, 0, NULL)) {
    fprintf(stderr, "xwin: cannot decode %s\n", path);
    return 2;
  }
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  XImage* im = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!im) {
    fprintf(stderr, "xwin: cannot read the window (is it all on the screen?)\n");
    return 2;
  }
  int W = a.width, H = a.height;
  int k = W / 640 < H / 480 ? W / 640 : H / 480, rw, rh;
  if (k >= 1) rw = 640 * k, rh = 480 * k;
  else if (W * 480 >= H * 640) rh = H, rw = H * 640 / 480;
  else rw = W, rh = W * 480 / 640;
  int rx = (W - rw) / 2, ry = (H - rh) / 2, differ = 0;
  for (int y = 0; y < H && !differ; ++y)
    for (int x = 0; x < W; ++x) {
      unsigned long want = 0;
      if (x >= rx && x < rx + rw && y >= ry && y < ry + rh) {
        const unsigned char* p = pic + 3 * ((size_t)((long long)(y - ry) * ph / rh) * pw + (size_t)((long long)(x - rx) * pw / rw));
        want = (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2];
      }
      unsigned long got = XGetPixel(im, x, y) & 0xFFFFFF;
      if (got != want) {
        printf("window %dx%d, picture %dx%d at %d,%d: pixel %d,%d is %06lx, not %06lx\n", W, H, rw, rh, rx, ry, x, y,
               got, want);
        differ = 1;
        break;
      }
    }
  XDestroyImage(im);
  free(pic);
  return differ;
}

int main(int argc, char** argv) {
  if (argc < 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "shows") != 0) ||
      (strcmp(argv[1], "shows") == 0 && argc != 4)) {
    fprintf(stderr, "usage: xwin close WINDOW-ID | xwin shows WINDOW-ID PNG\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xwin: cannot open the display\n");
    return 2;
  }
  Window w = (Window)strtoul(argv[2], NULL, 0);
  int r = strcmp(argv[1], "close") == 0 ? close_window(d, w) : shows(d, w, argv[3]);
  XCloseDisplay(d);
  return r;
}
