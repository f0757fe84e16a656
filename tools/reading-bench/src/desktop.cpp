#include "desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace quarn::tools {
namespace {

// Windows come and go while the benchmark looks at them: a request about a
// window that is gone must not end the program.
int last_error = 0;
int remember_error(Display*, XErrorEvent* event) {
  last_error = event->error_code;
  return 0;
}

}  // namespace

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::expected<std::unique_ptr<Desktop>, std::string> Desktop::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected("cannot open the display $DISPLAY");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return std::unexpected("the display has no XTest extension");
  }
  if (!XShmQueryExtension(display)) {
    XCloseDisplay(display);
    return std::unexpected("the display has no MIT-SHM extension");
  }
  XSetErrorHandler(remember_error);
  return std::unique_ptr<Desktop>(new Desktop(display));
}

Desktop::Desktop(Display* display) : display_(display), root_(DefaultRootWindow(display)) {}

Desktop::~Desktop() {
  release_segment();
  XCloseDisplay(display_);
}

void Desktop::move_pointer(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
}

SteadyTime Desktop::tap_key(KeySym key) {
  const KeyCode code = XKeysymToKeycode(display_, key);
  // Press and release go to the server in one write: with a round trip
  // between them a loaded machine can hold the release back past the
  // longest tap.
  const SteadyTime released = std::chrono::steady_clock::now();
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
  return released;
}

SteadyTime Desktop::tap_keys(const std::vector<KeySym>& keys) {
  const SteadyTime released = std::chrono::steady_clock::now();
  for (KeySym key : keys) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, 0);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *key), False, 0);
  }
  XSync(display_, False);
  return released;
}

void Desktop::press_button(unsigned int button, bool down) {
  XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
  XSync(display_, False);
}

std::optional<Window> Desktop::titled_within(Window window, const std::string& name) {
  if (name_of(window) == name) return window;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  last_error = 0;
  if (!XQueryTree(display_, window, &root, &parent, &children, &count) || last_error) {
    return std::nullopt;
  }
  std::optional<Window> found;
  // A frame holds its window directly or one level further down.
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (name_of(children[i]) == name) {
      found = children[i];
      continue;
    }
    Window* inner = nullptr;
    unsigned int inner_count = 0;
    if (XQueryTree(display_, children[i], &root, &parent, &inner, &inner_count) && !last_error) {
      for (unsigned int j = 0; j < inner_count && !found; ++j) {
        if (name_of(inner[j]) == name) found = inner[j];
      }
    }
    if (inner) XFree(inner);
  }
  if (children) XFree(children);
  return found;
}

std::optional<WindowBox> Desktop::box_of(Window window) {
  last_error = 0;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes) || last_error) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child);
  if (last_error) return std::nullopt;
  return WindowBox{window, x, y, attributes.width, attributes.height};
}

bool Desktop::viewable(Window window) {
  last_error = 0;
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) && !last_error &&
         attributes.map_state == IsViewable;
}

std::string Desktop::name_of(Window window) {
  last_error = 0;
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data && !last_error) {
    std::string name(reinterpret_cast<char*>(data), count);
    XFree(data);
    return name;
  }
  if (data) XFree(data);
  char* old_name = nullptr;
  if (XFetchName(display_, window, &old_name) && old_name && !last_error) {
    std::string name(old_name);
    XFree(old_name);
    return name;
  }
  return {};
}

std::vector<WindowBox> Desktop::mapped_windows_named(const std::string& name) {
  std::vector<WindowBox> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    last_error = 0;
    if (!XGetWindowAttributes(display_, children[i], &attributes) || last_error) continue;
    if (attributes.map_state != IsViewable || name_of(children[i]) != name) continue;
    if (auto box = box_of(children[i])) found.push_back(*box);
  }
  if (children) XFree(children);
  return found;
}

bool Desktop::composited() {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
  return XGetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False)) != None;
}

std::optional<Picture> Desktop::grab(Window window) {
  auto box = box_of(window);
  if (!box || box->width <= 0 || box->height <= 0) return std::nullopt;
  return grab_drawable(window, 0, 0, box->width, box->height);
}

std::optional<Picture> Desktop::grab_area(int x, int y, int width, int height) {
  return grab_drawable(root_, x, y, width, height);
}

std::optional<Picture> Desktop::grab_drawable(Window drawable, int x, int y, int width,
                                              int height) {
  if (!ensure_segment(width, height)) return std::nullopt;
  // The segment's image is as large as the largest picture so far: this one
  // uses its start, in rows as long as the server makes them for its width
  // (four bytes a pixel), not the image's longer ones.
  const int full_stride = image_->bytes_per_line;
  const int stride = width * 4;
  image_->width = width;
  image_->height = height;
  image_->bytes_per_line = stride;
  last_error = 0;
  const bool read = XShmGetImage(display_, drawable, image_, x, y, AllPlanes);
  XSync(display_, False);
  image_->width = image_width_;
  image_->height = image_height_;
  image_->bytes_per_line = full_stride;
  if (!read || last_error) return std::nullopt;
  Picture picture{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
  for (int row = 0; row < height; ++row) {
    const auto* line =
        reinterpret_cast<const std::uint32_t*>(image_->data + std::size_t(row) * stride);
    for (int column = 0; column < width; ++column) {
      picture.pixels[std::size_t(row) * width + column] = line[column] & 0xffffff;
    }
  }
  return picture;
}

bool Desktop::ensure_segment(int width, int height) {
  if (image_ && width <= image_width_ && height <= image_height_) return true;
  const int new_width = std::max(width, image_width_);
  const int new_height = std::max(height, image_height_);
  release_segment();
  const int screen = DefaultScreen(display_);
  image_ =
      XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                      ZPixmap, nullptr, &segment_, new_width, new_height);
  if (!image_ || image_->bits_per_pixel != 32) {
    if (image_) XDestroyImage(image_);
    image_ = nullptr;
    return false;
  }
  segment_.shmid =
      shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * new_height, IPC_CREAT | 0600);
  if (segment_.shmid < 0) {
    XDestroyImage(image_);
    image_ = nullptr;
    return false;
  }
  segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
  segment_.readOnly = False;
  XShmAttach(display_, &segment_);
  XSync(display_, False);
  shmctl(segment_.shmid, IPC_RMID, nullptr);  // freed once both sides let go
  image_width_ = new_width;
  image_height_ = new_height;
  return true;
}

void Desktop::release_segment() {
  if (!image_) return;
  XShmDetach(display_, &segment_);
  XSync(display_, False);
  shmdt(segment_.shmaddr);
  image_->data = nullptr;
  XDestroyImage(image_);
  image_ = nullptr;
  image_width_ = image_height_ = 0;
}

}  // namespace quarn::tools
