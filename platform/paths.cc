/*
 * Turns the option, or MZ_ROOT when it is empty, into an installation root, and maps DOS-style
 * paths under that root: backslashes become slashes, a drive letter marks the path absolute, "."
 * and ".." are folded, and the result is resolved case-insensitively.
 */
#include "platform/paths.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "xbase/os_file.h"

namespace platform {

std::string InstallRootFrom(std::string_view option) {
  std::string root(option);
  if (root.empty()) {
    const char* env = std::getenv("MZ_ROOT");
    root = env ? env : "";
  }
  // With no root the whole filesystem is used; otherwise trailing slashes are trimmed, so
  // "/opt/mz//" becomes "/opt/mz" while "/" stays.
  if (root.empty()) return "/";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::optional<std::string> MapPath(std::string_view root, std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  bool absolute = false;
  // For example, "C:\DANE\..\KC\" with root "/opt/mz" folds to "/opt/mz/KC", and the trailing
  // slash is added back after resolution.
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    // "C:" names the root even without a separator after it: a program of
    // the suite never relied on a drive's own current directory.
    p.erase(0, 2);
    absolute = true;
  }
  if (!p.empty() && p[0] == '/') absolute = true;
  const bool trailing = !p.empty() && p.back() == '/';

  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    const std::string part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." above the top is refused rather than ignored, so no mapped path climbs out of the
      // root.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }

  std::string out;
  if (absolute) out = std::string(root);
  for (const std::string& part : parts) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  // Nothing left means the root itself for an absolute path and the current directory for a
  // relative one.
  if (out.empty()) out = absolute ? std::string(root) : ".";
  out = xb::ResolvePathCi(out);
  if (trailing && out.back() != '/') out += '/';
  return out;
}

}  // namespace platform
