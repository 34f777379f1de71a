/*
 * Runs a program against in-memory input and output. Console output through the sink and direct
 * writeOutput() calls land in the same string, in call order.
 */
#include "support/memory_host.hpp"

#include "platform/signals.hpp"

namespace npc::testing {

class MemoryHost::Input final : public ByteSource {
 public:
  explicit Input(std::string bytes) : bytes_(std::move(bytes)) {}
  int get() override { return next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_++]) : end; }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

class MemoryHost::Output final : public ByteSink {
 public:
  // Refers to the host's string, which must outlive this sink.
  explicit Output(std::string& into) : into_(into) {}
  void write(std::string_view bytes) override { into_.append(bytes); }
  void flush() override {}

 private:
  std::string& into_;
};

MemoryHost::MemoryHost(FileSystem& files, std::string input, std::vector<std::string> environment)
    : files_(files),
      environment_(std::move(environment)),
      input_(std::make_unique<Input>(std::move(input))),
      sink_(std::make_unique<Output>(output_)) {}

// Defined here because the unique_ptr members need Input and Output complete to delete them.
MemoryHost::~MemoryHost() = default;

// Real signals reach a run in a test process too.
int MemoryHost::endingSignal() noexcept { return pendingEndSignal(); }

void MemoryHost::writeOutput(std::string_view bytes) { output_.append(bytes); }

// The setup only refers to the host's streams, so it must not outlive the host.
ConsoleSetup MemoryHost::openConsole() { return {std::ref<ByteSource>(*input_), ConsoleSetup::Redirected{*sink_}}; }

}  // namespace npc::testing
