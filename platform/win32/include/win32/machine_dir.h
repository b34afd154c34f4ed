// Internal to the platform layer: where the machine's persistent state lives
// (registry hives, named-object locks).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace win32 {

// LORVIK_MACHINE_DIR if set, else $XDG_STATE_HOME/lorvik (an absolute
// XDG_STATE_HOME only), else ~/.local/state/lorvik; read at each call and created (owner-only) when
// missing. Throws std::filesystem::filesystem_error when it cannot be
// created or is not to be trusted (CheckMachineDirTrusted).
std::filesystem::path MachineStateDir();

// Refuses, as ssh refuses its files, a machine folder that another user
// could change under this one: it must be a folder owned by this user, not
// writable by group or others. Throws std::filesystem::filesystem_error
// whose text says why.
void CheckMachineDirTrusted(const std::filesystem::path& dir);

// Makes the machine folder's dev/ (owner-only) when it is missing, and
// refuses it as CheckMachineDirTrusted refuses the folder when it is not a
// folder of this user that group and others cannot write: a link there is
// refused, never followed, since the server clears and writes dev/.
void CheckMachineDevDir(const std::filesystem::path& dir);

// Why the machine folder cannot be used now, so that a program the machine
// failed can name the cause instead of its consequence.
struct MachineFolderProblem {
  enum class Kind { kDiskFull, kUnusable };
  Kind kind;
  std::filesystem::path dir;
  std::string reason;  // kUnusable: why (refused, cannot be created)
};
// Nothing when the folder is usable and its disk has room (blocks and
// files) for this user.
std::optional<MachineFolderProblem> FindMachineFolderProblem();

// The "locks" folder inside it, for files that stand for named objects.
std::filesystem::path MachineLocksDir();

// Points `link` (a link the machine publishes in its folder, such as
// dev/COM5) at `target`, replacing what was there in one step, so a program
// never finds the link missing; false on failure.
bool PublishLink(const std::filesystem::path& link, const std::string& target);

}  // namespace win32
