#include "worker/worker_core.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/sandbox.h"
#include "protocol/worker_protocol.h"
#ifdef __linux__
#include "platform/office_box.h"
#endif
#include "trelvo/engine/compress.h"
#include "trelvo/engine/runtime.h"
#include "worker/preview_answer.h"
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
  std::uint64_t memory_limit = 0;
  SandboxRules sandbox;
  // Started by itself inside the box that the .doc route's LibreOffice runs in.
  bool in_office_box = false;
};

bool parse_number(std::string_view text, std::uint64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

Arguments parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--write") args.sandbox.write_folders.emplace_back(argv[i + 1]);
    if (name == "--run-programs") args.sandbox.run_programs = std::string_view(argv[i + 1]) == "1";
    if (name == "--in-office-box") args.in_office_box = std::string_view(argv[i + 1]) == "1";
    std::uint64_t value = 0;
    if (!parse_number(argv[i + 1], value)) continue;
    if (name == "--threads" && value >= 1 && value <= 1024) args.threads = static_cast<int>(value);
    if (name == "--address-space-limit") args.address_space_limit = value;
    if (name == "--memory-limit") args.memory_limit = value;
    if (name == "--landlock-abi" && value <= 1000)
      args.sandbox.landlock_abi = static_cast<int>(value);
  }
  return args;
}

// A worker that runs programs enters the box before it does anything else, and so before it reads
// a byte of any file: here it is still the program as installed, unconfined, which can make the
// namespaces that its own confinement forbids afterwards. Root's powers go first, so that no box
// holds them. Returns only when it stays outside.
std::string office_box_entry(int argc, char** argv, const Arguments& args) {
#ifdef __linux__
  const char* off = std::getenv(NO_SANDBOX_VARIABLE);
  if (!args.sandbox.run_programs || args.in_office_box ||
      (off != nullptr && std::string_view(off) == "1")) {
    return {};
  }
  const std::vector<HeldFile> held = hold_files_for_office_box(this_environment());
  give_up_powers(args.sandbox);
  return run_this_program_in_office_box(argc, argv, {args.sandbox.write_folders, &held},
                                        {"--in-office-box", "1"});
#else
  (void)argc;
  (void)argv;
  (void)args;
  return {};
#endif
}

// The descriptors of one request, closed once its file is done.
class RequestFiles {
 public:
  RequestFiles(CompressRequest& request, std::deque<int>& arrived) {
    if (!REQUESTS_CARRY_DESCRIPTORS) return;
    if (arrived.size() < 2) throw ProtocolError("a request without its two descriptors");
    request.input_fd = take(arrived);
    request.copy_fd = take(arrived);
    fds_[0] = request.input_fd;
    fds_[1] = request.copy_fd;
  }
  RequestFiles(const RequestFiles&) = delete;
  RequestFiles& operator=(const RequestFiles&) = delete;
  ~RequestFiles() {
    for (const int fd : fds_) {
      if (fd >= 0) close_descriptor(fd);
    }
  }

 private:
  static int take(std::deque<int>& arrived) {
    const int fd = arrived.front();
    arrived.pop_front();
    return fd;
  }
  int fds_[2] = {-1, -1};
};

CompressionResult compress(const CompressRequest& request, const LogCallback& log) {
  if (REQUESTS_CARRY_DESCRIPTORS) {
    return compress_descriptors({request.input_fd, request.path, request.copy_fd, request.output},
                                request.settings, log, request.threads);
  }
  CompressionResult result =
      compress_file_to(request.path, request.target, request.settings, log, request.threads);
  if (result.success) result.output = request.output;
  return result;
}

void serve(const BeforeCompress& before_compress) {
  FrameReader reader;
  std::deque<int> arrived;
  std::vector<int> received;
  char buffer[1 << 14];
  for (;;) {
    std::optional<Frame> frame = reader.next();
    if (!frame) {
      const long n = raw_receive(0, buffer, sizeof buffer, received);
      arrived.insert(arrived.end(), received.begin(), received.end());
      received.clear();
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (reader.has_partial_frame()) std::_Exit(WORKER_EXIT_BROKEN_CONVERSATION);
        return;
      }
      reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (frame->kind == FrameKind::kPreview) {
      send(answer_preview(frame->payload, arrived));
      continue;
    }
    if (frame->kind != FrameKind::kCompress) throw ProtocolError("not a compress request");
    CompressRequest request = decode_compress_request(frame->payload);
    const RequestFiles files(request, arrived);
    const LogCallback log = [](const std::string& line) {
      send(encode_text_frame(FrameKind::kLog, line));
    };
    set_library_threads(request.threads);
    if (before_compress) before_compress(request, log);
    send(encode_result(compress(request, log)));
  }
}

}  // namespace

int run_worker(int argc, char** argv, const BeforeCompress& before_compress) {
  const Arguments args = parse_arguments(argc, argv);
  // In the box this process's parent is bubblewrap, the box's first process, which ends the box
  // with the batch; and the priority was lowered before the box was entered.
  if (!args.in_office_box) {
    end_with_parent();
    lower_priority();
  }
  // Why LibreOffice runs without a box of its own, when it does. Before the standard output is
  // taken, so that the program in the box is given the same streams.
  std::string unboxed;
  std::string refused;
  try {
    unboxed = office_box_entry(argc, argv, args);
  } catch (const std::exception& e) {
    refused = e.what();
  }
  answer_fd = take_standard_output();
  if (limit_address_space(args.address_space_limit)) {
    report_crashes_after_refused_memory(out_of_memory);
  }
  std::set_new_handler(out_of_memory);
  std::string unconfined;
  try {
    if (!refused.empty()) throw std::runtime_error(refused);
    // First, while this process has one thread and before any library has read a byte.
    unconfined = confine_this_process(args.sandbox);
    enable_heif_support();
    set_library_threads(args.threads);
    set_memory_limit(args.memory_limit);
  } catch (const std::exception& e) {
    send(encode_text_frame(FrameKind::kCannotStart, e.what()));
    return WORKER_EXIT_CANNOT_START;
  }
  if (!unboxed.empty()) {
    unboxed = "LibreOffice runs without a box of its own: " + unboxed;
    unconfined = unconfined.empty() ? unboxed : unconfined + "; " + unboxed;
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
