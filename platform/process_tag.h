// Names for processes that stay true after a process ends: what a run leaves on disk carries its
// process's tag, so that a later run can tell leftovers of a dead run from files still in use.
#ifndef TRELVO_PLATFORM_PROCESS_TAG_H_
#define TRELVO_PLATFORM_PROCESS_TAG_H_

#include <string>
#include <string_view>

namespace trelvo {

// This process's tag: its id, its start time and (where ids start again at each boot) the boot
// and the machine, written in digits, lower-case letters and '-'. No other process of the
// machine has it, and no process of another machine that shares a folder with it.
std::string this_process_tag();

// True only when the tagged process has surely ended: its id is free, or taken by a process that
// started at another time or in another boot of the same machine. False for a running process,
// for one of another machine or container, for one the system does not tell about, and for text
// that is not a tag.
bool tagged_process_ended(std::string_view tag);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_PROCESS_TAG_H_
