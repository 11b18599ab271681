// The run's messages with the protocol lines gathered into few writes: an
// entry of a million unreadable lines takes a few hundred writes, not a
// million. The files end as if every line had been written by itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/RunContext.h"

namespace INPOUTP {

class ProtocolBatch : public Messages {
 public:
  explicit ProtocolBatch(RunContext& run) : run_(run) {}
  ProtocolBatch(const ProtocolBatch&) = delete;
  ProtocolBatch& operator=(const ProtocolBatch&) = delete;

  // A console line goes out at once, after the protocol lines before it.
  void console(std::string_view text) override;
  void protocol(std::string_view text) override;
  // Writes the gathered protocol lines, or ends the run as the run's own
  // protocol line would: Protocol.txt then ends at the last line that fitted.
  // Called before anything else of the run is written.
  void flush();

 private:
  RunContext& run_;
  std::string pending_;            // whole lines, each with its line feed
  std::vector<std::size_t> ends_;  // where each of them ends in pending_
};

}  // namespace INPOUTP
