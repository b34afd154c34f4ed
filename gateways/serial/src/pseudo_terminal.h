// A pseudo-terminal standing for one COM port: the master stays with the
// gateway for the terminal's life, in packet mode, raw, with EXTPROC set;
// programs open the slave through the published link.
#pragma once

#include <memory>
#include <string>

namespace serial {

class PseudoTerminal {
 public:
  // A new terminal at `baud`, or null (errno set).
  static std::unique_ptr<PseudoTerminal> Create(unsigned baud);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& SlavePath() const { return slave_path_; }
  // A new descriptor of the master (non-blocking, close-on-exec), or -1.
  int DuplicateMaster() const;
  // Whether a program has the slave open (the master shows no hang-up).
  bool SlaveOpen() const;
  // Whether bytes a program wrote wait to be read (also after it closed).
  bool HasInput() const;

 private:
  PseudoTerminal(int master, std::string slave_path)
      : master_(master), slave_path_(std::move(slave_path)) {}

  const int master_;
  const std::string slave_path_;
};

}  // namespace serial
