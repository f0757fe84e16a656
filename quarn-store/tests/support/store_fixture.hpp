#pragma once
// A store opened on a fresh file in a temporary folder, with a way to run
// raw SQL on it for arranging and inspecting rows.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/store/store.hpp"
#include "quarn/store/testing/database.hpp"

namespace quarn::store::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(path());
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    store_ = std::move(*opened);
  }

  std::string path() const { return dir_.file("quarn.db"); }
  Store& store() { return *store_; }

  // Runs SQL with no parameters on the store's connection.
  void exec(const std::string& sql) {
    auto ran = execute(*store_, sql);
    ASSERT_TRUE(ran.has_value()) << ran.error().display();
  }

  // The first column of the first row as text; "<null>" for NULL, "<none>"
  // when there is no row.
  std::string scalar(const std::string& sql) { return testing::scalar(*store_, sql); }

  quarn::testing::TempDir dir_;
  std::shared_ptr<Store> store_;
};

}  // namespace quarn::store::testing
