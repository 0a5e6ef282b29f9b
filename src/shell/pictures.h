#pragma once

#include <string>

#include "shell/confdir.h"

namespace novu::shell {

// Writes upload.png, folder.png and logo.png into `confdir` when missing.
void initresources(const ConfDir& confdir);

// The three pictures the program carries, as PNG bytes.
std::string EmbeddedImage(const std::string& name);  // "upload.png", "folder.png", "logo.png"

}  // namespace novu::shell
