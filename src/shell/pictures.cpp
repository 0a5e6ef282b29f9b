/*
 * Looks up embedded base64 pictures by name and writes the absent ones to the configuration
 * folder.
 */
#include "shell/pictures.h"

#include <string>

#include "common/base64.h"
#include "platform/files.h"
#include "shell/images.h"

namespace novu::shell {

std::string EmbeddedImage(const std::string& name) {
  for (const auto& p : images::kPictures) {
    // An undecodable picture gives the same empty string as an unknown name.
    if (name == p.name) return base64::Decode(p.base64).value_or(std::string());
  }
  return {};
}

void initresources(const ConfDir& confdir) {
  for (const auto& p : images::kPictures) {
    const std::string path = confdir.Picture(p.name);
    if (!platform::IsMissing(path)) continue;  // whatever is there stays
    const auto bytes = base64::Decode(p.base64);
    // A picture that does not decode is skipped and the rest are still written.
    if (!bytes) continue;
    (void)platform::WriteNewFile(path, *bytes);
  }
}

}  // namespace novu::shell
