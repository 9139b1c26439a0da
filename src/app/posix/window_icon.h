#ifndef TARVOLEN_APP_POSIX_WINDOW_ICON_H_
#define TARVOLEN_APP_POSIX_WINDOW_ICON_H_

namespace tarvolen {

// One image of the program icon (ICONMAIN): `size` x `size` pixels, RGBA
// bytes in rows from the top.
struct WindowIconImage {
  int size;
  const unsigned char* rgba;
};

// Every image of the program icon, largest first. Generated at build time
// from the Windows icon file, so both builds show the same icon.
extern const WindowIconImage kWindowIconImages[];
extern const int kWindowIconImageCount;

}  // namespace tarvolen

#endif  // TARVOLEN_APP_POSIX_WINDOW_ICON_H_
