// Base64 (RFC 4648, with padding), for bytes that JSON text cannot carry as they are.
#ifndef TRELVO_CLI_BASE64_H_
#define TRELVO_CLI_BASE64_H_

#include <string>
#include <string_view>

namespace trelvo::cli {

std::string base64(std::string_view bytes);

}  // namespace trelvo::cli

#endif  // TRELVO_CLI_BASE64_H_
