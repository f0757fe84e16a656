#pragma once
// Text recognition of screen pictures for the benchmark's own eyes: where
// the words of an application's window are (to point at them), and whether
// a panel picture shows a text yet. Tesseract, apart from Quarn's own.

#include <memory>
#include <string>
#include <vector>

#include "desktop.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace quarn::tools {

struct SeenWord {
  std::string text;
  int x = 0;  // in the picture
  int y = 0;
  int width = 0;
  int height = 0;
  int confidence = 0;
};

class Recognition {
 public:
  Recognition();  // English
  ~Recognition();
  bool ready() const { return ready_; }

  // The words in the picture with their boxes, read at twice its size.
  std::vector<SeenWord> words(const Picture& picture);
  // The text in the picture; every pixel darker than the page's background
  // counts as ink, so that text still fading in is read.
  std::string faint_text(const Picture& picture);

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  bool ready_ = false;
};

}  // namespace quarn::tools
