#include "worker/worker_core.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include <vips/vips8>

#include "batch/worker_protocol.h"
#include "platform/file_io.h"
#include "platform/sandbox.h"
#include "trelvo/engine/compress.h"
#include "worker/worker_streams.h"

namespace trelvo {
namespace {

// The answers go to a private copy of standard output; the libraries' own stray prints land on
// standard error, where they cannot break a frame.
int answer_fd = -1;

// Without the parent there is no one to answer; end quietly.
void send(std::string_view bytes) {
  while (!bytes.empty()) {
    const long n = raw_write(answer_fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(WORKER_EXIT_BROKEN_CONVERSATION);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void announce_temporary_path(const std::string& path, bool created) {
  send(encode_text_frame(created ? FrameKind::kTemporaryMade : FrameKind::kTemporaryGone, path));
}

// Runs where allocation has already failed, or in a signal handler, so it allocates nothing.
void out_of_memory() {
  static const char frame[] = {static_cast<char>(FrameKind::kOutOfMemory), 0, 0, 0, 0};
  for (std::size_t sent = 0; sent < sizeof frame;) {
    const long n = raw_write(answer_fd, frame + sent, sizeof frame - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::_Exit(WORKER_EXIT_OUT_OF_MEMORY);
}

struct Arguments {
  int threads = 1;
  std::uint64_t address_space_limit = 0;
  SandboxRules sandbox;
};

bool parse_number(std::string_view text, std::uint64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

Arguments parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--read") args.sandbox.read_folders.emplace_back(argv[i + 1]);
    if (name == "--write") args.sandbox.write_folders.emplace_back(argv[i + 1]);
    if (name == "--run-programs") args.sandbox.run_programs = std::string_view(argv[i + 1]) == "1";
    std::uint64_t value = 0;
    if (!parse_number(argv[i + 1], value)) continue;
    if (name == "--threads" && value >= 1 && value <= 1024) args.threads = static_cast<int>(value);
    if (name == "--address-space-limit") args.address_space_limit = value;
    if (name == "--landlock-abi" && value <= 1000)
      args.sandbox.landlock_abi = static_cast<int>(value);
  }
  return args;
}

void serve(const BeforeCompress& before_compress) {
  FrameReader reader;
  char buffer[1 << 14];
  for (;;) {
    std::optional<Frame> frame = reader.next();
    if (!frame) {
      const long n = raw_read(0, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (reader.has_partial_frame()) std::_Exit(WORKER_EXIT_BROKEN_CONVERSATION);
        return;
      }
      reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (frame->kind != FrameKind::kCompress) throw ProtocolError("not a compress request");
    const CompressRequest request = decode_compress_request(frame->payload);
    const LogCallback log = [](const std::string& line) {
      send(encode_text_frame(FrameKind::kLog, line));
    };
    vips_concurrency_set(request.threads);
    if (before_compress) before_compress(request, log);
    const std::string copy =
        request.output.empty() ? output_path_for(request.path) : request.output;
    const CompressionResult result =
        compress_file_to(request.path, copy, request.settings, log, request.threads);
    send(encode_result(result));
  }
}

}  // namespace

int run_worker(int argc, char** argv, const BeforeCompress& before_compress) {
  end_with_parent();
  lower_priority();
  answer_fd = take_standard_output();
  const Arguments args = parse_arguments(argc, argv);
  if (limit_address_space(args.address_space_limit)) {
    report_crashes_after_refused_memory(out_of_memory);
  }
  std::set_new_handler(out_of_memory);
  set_temporary_path_observer(announce_temporary_path);
  std::string unconfined;
  try {
    // First, while this process has one thread and before any library has read a byte.
    unconfined = confine_this_process(args.sandbox);
    enable_heif_support();
    vips_concurrency_set(args.threads);
  } catch (const std::exception& e) {
    send(encode_text_frame(FrameKind::kCannotStart, e.what()));
    return WORKER_EXIT_CANNOT_START;
  }
  send(encode_text_frame(FrameKind::kReady, unconfined));
  try {
    serve(before_compress);
  } catch (const ProtocolError&) {
    return WORKER_EXIT_BROKEN_CONVERSATION;
  }
  return 0;
}

}  // namespace trelvo
