/*
 * Reads pixels of an X11 display into BGRA buffers, as single copies of an area or as frames of
 * one monitor. Both ways end in read_area, which clips the request to the root window, fetches it
 * through shared memory or the core protocol, and has copy_image convert it. X11Screen owns the
 * connection; captures and frames hold a plain reference to it, so the screen must outlive them. X
 * errors come through a callback, so code clears last_x_error before a request and reads it after
 * a round trip to the server.
 */
#include "screen.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "quarn/input/x11/monitors.hpp"

namespace quarn::media::linux_ {
namespace {

// X reports protocol errors through one process-wide handler; ours records
// errors on the screens' own connections and hands every other one on.
std::mutex handler_mutex;
XErrorHandler previous_handler = nullptr;
// Per thread, because Xlib runs the handler on the thread that reads the error from the
// connection, which is the one waiting in XSync or XGetImage here.
thread_local int last_x_error = 0;
std::vector<Display*> our_displays;

int record_x_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(handler_mutex);
    if (std::find(our_displays.begin(), our_displays.end(), display) == our_displays.end()) {
      return previous_handler ? previous_handler(display, event) : 0;
    }
  }
  last_x_error = event->error_code;
  // Xlib ignores the value, but returning matters: its default handler would end the process,
  // whereas here a refused request becomes an ordinary failure.
  return 0;
}

void adopt_display(Display* display) {
  std::lock_guard lock(handler_mutex);
  if (our_displays.empty()) previous_handler = XSetErrorHandler(record_x_error);
  our_displays.push_back(display);
}

void release_display(Display* display) {
  std::lock_guard lock(handler_mutex);
  std::erase(our_displays, display);
}

OsError x_failure(std::string what) {
  return os_failure(std::move(what));
}

// Copies an XImage into BGRA rows at (left, top) of a width-wide buffer.
void copy_image(const XImage& image, std::vector<std::uint8_t>& bytes, std::uint32_t width,
                std::uint32_t left, std::uint32_t top) {
  // With these masks and the low byte first, a pixel lies in memory as blue, green, red and a
  // spare byte, so whole rows can be copied. The spare byte arrives as the server sent it; the
  // slow path writes 255 there.
  const bool bgrx = image.bits_per_pixel == 32 && image.red_mask == 0xFF0000 &&
                    image.green_mask == 0xFF00 && image.blue_mask == 0xFF &&
                    image.byte_order == LSBFirst;
  for (int row = 0; row < image.height; ++row) {
    // For width 100, left 10 and top 2, row 3 starts at (5 * 100 + 10) * 4 = byte 2040.
    std::uint8_t* out = bytes.data() + ((std::size_t{top} + row) * width + left) * 4;
    if (bgrx) {
      // Source rows are bytes_per_line apart, which may include padding; the target rows are
      // packed.
      std::memcpy(out, image.data + std::size_t(row) * image.bytes_per_line,
                  std::size_t(image.width) * 4);
      continue;
    }
    for (int column = 0; column < image.width; ++column) {
      const unsigned long pixel = XGetPixel(const_cast<XImage*>(&image), column, row);
      auto channel = [&](unsigned long mask) {
        if (mask == 0) return std::uint8_t{0};
        // A zero mask has already returned, as this search for the lowest set bit would find none.
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long max = mask >> shift;
        // Scales a channel of any depth to 0..255: mask 0xF800 gives shift 11 and max 31, so a
        // value of 16 becomes 16 * 255 / 31 = 131.
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
      };
      out[column * 4] = channel(image.blue_mask);
      out[column * 4 + 1] = channel(image.green_mask);
      out[column * 4 + 2] = channel(image.red_mask);
      out[column * 4 + 3] = 255;
    }
  }
}

// The image is set only while the segment is attached on both sides, and it keeps a pointer to the
// segment, so the pair must stay at one address.
struct SharedImage {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
};

class X11Screen;

// Holds no pixels until map_region, so the picture dates from the mapping, not from when the frame
// was handed out.
class MonitorFrame final : public CapturedFrame {
 public:
  MonitorFrame(X11Screen& screen, CaptureMonitor monitor) : screen_(screen), monitor_(monitor) {}
  std::uint32_t width() const override {
    return static_cast<std::uint32_t>(monitor_.right - monitor_.left);
  }
  std::uint32_t height() const override {
    return static_cast<std::uint32_t>(monitor_.bottom - monitor_.top);
  }
  Result<MappedRegion, OsError> map_region(const CaptureRect& region) override;

 private:
  X11Screen& screen_;
  CaptureMonitor monitor_;
  // Backs the pointer that map_region returns; the next successful mapping replaces it and ends
  // the earlier pointer's validity.
  std::vector<std::uint8_t> bytes_;
};

class MonitorCapture final : public FrameCapture {
 public:
  MonitorCapture(X11Screen& screen, CaptureMonitor monitor) : screen_(screen), monitor_(monitor) {}
  Result<std::unique_ptr<CapturedFrame>, OsError> try_get_next_frame() override {
    return std::make_unique<MonitorFrame>(screen_, monitor_);
  }

 private:
  X11Screen& screen_;
  CaptureMonitor monitor_;
};

class X11Screen final : public Screen {
 public:
  X11Screen(Display* display, std::unique_ptr<input::x11::MonitorListing> listing)
      : display_(display), root_(DefaultRootWindow(display)), listing_(std::move(listing)) {
    adopt_display(display_);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    // This tells only that the extension exists. Whether the server can reach our memory shows at
    // the first attach, which may clear shm_.
    shm_ = XShmQueryVersion(display_, &major, &minor, &pixmaps) == True;
  }

  ~X11Screen() override {
    // Detaching needs an open connection, and its errors must still reach our handler, so the
    // release and the close come afterwards.
    drop_shared_image();
    release_display(display_);
    XCloseDisplay(display_);
  }

  std::string_view fallback_name() const override { return "X11 core-protocol capture"; }

  Result<BgraImage, CaptureError> copy_screen(const CaptureRect& rect) override {
    std::lock_guard lock(mutex_);
    return read_area(rect, shm_);
  }

  Result<bool, OsError> fallback_supported() override { return true; }

  Result<CaptureMonitor, OsError> monitor_for_rect(const CaptureRect& rect) override {
    std::lock_guard lock(mutex_);
    std::vector<CaptureMonitor> monitors = list_monitors();
    auto monitor = nearest_monitor(monitors, rect);
    if (!monitor) return fail(x_failure("the X server reports no monitor"));
    return *monitor;
  }

  Result<std::unique_ptr<FrameCapture>, OsError> start_frame_capture(
      const CaptureMonitor& monitor, std::shared_ptr<FrameSignal> arrived) override {
    arrived->notify();  // the core protocol reads the current picture at once
    return std::make_unique<MonitorCapture>(*this, monitor);
  }

  // Reads an area of the root window; parts outside it stay black.
  Result<BgraImage, CaptureError> read_area(const CaptureRect& rect, bool use_shm) {
    // The caller must hold mutex_; taking it here would deadlock with copy_screen and map_region.
    const std::uint32_t screen_width = DisplayWidth(display_, DefaultScreen(display_));
    const std::uint32_t screen_height = DisplayHeight(display_, DefaultScreen(display_));
    std::vector<std::uint8_t> bytes(std::size_t{rect.width} * rect.height * 4, 0);
    // The server refuses a read that reaches outside the screen, so only the visible part is
    // requested.
    const auto visible = intersect_rect(rect, {0, 0, screen_width, screen_height});
    if (visible) {
      // Where the visible part starts in the result: a rect at x -100 that is visible from 0 gives
      // left 100.
      const std::uint32_t left = visible->x - rect.x;
      const std::uint32_t top = visible->y - rect.y;
      // When no shared image can be had, the same capture goes on through XGetImage.
      if (use_shm && shared_image_for(visible->width, visible->height)) {
        last_x_error = 0;
        if (!XShmGetImage(display_, root_, shared_.image, visible->x, visible->y, AllPlanes) ||
            (XSync(display_, False), last_x_error != 0)) {
          return fail(CaptureError(x_failure(fmt::format(
              "the X server refused the shared-memory read (error {})", last_x_error))));
        }
        copy_image(*shared_.image, bytes, rect.width, left, top);
      } else {
        last_x_error = 0;
        XImage* image = XGetImage(display_, root_, visible->x, visible->y, visible->width,
                                  visible->height, AllPlanes, ZPixmap);
        if (image == nullptr) {
          return fail(CaptureError(x_failure(
              fmt::format("the X server refused to read the screen (error {})", last_x_error))));
        }
        copy_image(*image, bytes, rect.width, left, top);
        XDestroyImage(image);
      }
    }
    return BgraImage{std::move(bytes), rect.width, rect.height};
  }

  // Guards the connection, the listing, shared_ and shm_. It is public because MonitorFrame locks
  // it around read_area.
  std::mutex mutex_;

 private:
  // The monitors as the desktop facts number them.
  std::vector<CaptureMonitor> list_monitors() {
    std::vector<CaptureMonitor> monitors;
    for (const input::x11::X11Monitor& monitor : listing_->monitors()) {
      monitors.push_back({monitor.id, monitor.left, monitor.top, monitor.right, monitor.bottom});
    }
    return monitors;
  }

  // A shared-memory image of the area's size, kept for the next capture of
  // the same size so that repeated captures cost no segment set-up.
  bool shared_image_for(std::uint32_t width, std::uint32_t height) {
    if (shared_.image != nullptr && std::uint32_t(shared_.image->width) == width &&
        std::uint32_t(shared_.image->height) == height) {
      return true;
    }
    drop_shared_image();
    const int screen = DefaultScreen(display_);
    // Made without pixel memory first, since its bytes_per_line determines the size of the
    // segment.
    XImage* image =
        XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                        ZPixmap, nullptr, &shared_.segment, width, height);
    // Failing here or in shmget leaves shm_ set, so a later capture tries again; a failed attach
    // turns it off for good.
    if (image == nullptr) return false;
    const int id =
        shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (id < 0) {
      XDestroyImage(image);
      return false;
    }
    shared_.segment.shmid = id;
    shared_.segment.shmaddr = image->data = static_cast<char*>(shmat(id, nullptr, 0));
    shared_.segment.readOnly = False;
    last_x_error = 0;
    // XShmAttach only queues the request; the sync brings back a refusal before the error is
    // checked.
    const bool attached = shared_.segment.shmaddr != reinterpret_cast<char*>(-1) &&
                          XShmAttach(display_, &shared_.segment) &&
                          (XSync(display_, False), last_x_error == 0);
    // Marked for removal at once: the segment goes away with its last user,
    // even if the program ends abruptly.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
      if (shared_.segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shared_.segment.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      shared_ = {};
      shm_ = false;  // e.g. a remote server: use the core protocol from now on
      return false;
    }
    shared_.image = image;
    return true;
  }

  void drop_shared_image() {
    if (shared_.image == nullptr) return;
    XShmDetach(display_, &shared_.segment);
    // Makes the server let go first; as the segment is already marked for removal, our own shmdt
    // then frees it.
    XSync(display_, False);
    shmdt(shared_.segment.shmaddr);
    shared_.image->data = nullptr;
    XDestroyImage(shared_.image);
    // A null image makes a second call do nothing and forces the next shared capture to build a
    // new one.
    shared_ = {};
  }

  Display* display_;
  Window root_;
  std::unique_ptr<input::x11::MonitorListing> listing_;  // over a connection of its own
  bool shm_ = false;
  SharedImage shared_;
};

// Moves the region from monitor to root coordinates: on a monitor whose left is 1920, x 10 is read
// at 1930.
Result<MappedRegion, OsError> MonitorFrame::map_region(const CaptureRect& region) {
  const CaptureRect area{static_cast<std::int32_t>(monitor_.left + region.x),
                         static_cast<std::int32_t>(monitor_.top + region.y), region.width,
                         region.height};
  std::lock_guard lock(screen_.mutex_);
  // The core protocol is used here, so mapping regions leaves the shared image kept for
  // copy_screen untouched.
  auto image = screen_.read_area(area, false);
  if (!image) {
    // An operating system error is passed on as it is; any other kind survives only as its text.
    const auto* os = image.error().get_if<CaptureError::Os>();
    return fail(os ? os->error : x_failure(image.error().display()));
  }
  bytes_ = std::move(image->data);
  return MappedRegion{bytes_.data(), std::size_t{region.width} * 4};
}

}  // namespace

// An empty name means the DISPLAY variable. The connection is closed here if the listing fails;
// otherwise the screen takes it over and closes it.
Result<std::shared_ptr<Screen>, OsError> open_screen(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  auto listing = display ? input::x11::MonitorListing::connect(display_name) : nullptr;
  if (listing == nullptr) {
    if (display != nullptr) XCloseDisplay(display);
    const char* name = display_name.empty() ? std::getenv("DISPLAY") : display_name.c_str();
    return fail(x_failure(fmt::format("cannot open the X display \"{}\"", name ? name : "")));
  }
  return std::shared_ptr<Screen>(std::make_shared<X11Screen>(display, std::move(listing)));
}

}  // namespace quarn::media::linux_
