// A fresh folder for database files, removed with everything in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace cobble::testing_support {

class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the name it chose over the six X's, so the template has to be a modifiable
    // string.
    std::string templ = ::testing::TempDir() + "cobble-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing filesystem errors out of the
    // destructor.
    std::filesystem::remove_all(dir_, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string file(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace cobble::testing_support
