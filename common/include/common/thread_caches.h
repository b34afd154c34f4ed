// The C library's allocator keeps, on each thread, a small cache of freed
// blocks of every size up to about 1 KiB. A block made on one thread and
// freed on another lands in the freeing thread's cache, and in a process
// of a thousand threads that pass messages those caches fill size by size
// as odd sizes come: resident memory creeps for many minutes before it
// levels off. The setting is read from the environment at program start
// only.
#pragma once

namespace lorvik {

// Starts the program again, in the same process, with the per-thread
// caches turned off, unless they already are or the environment sets them
// otherwise. Returns when there is nothing to do or the new start failed
// (the program then goes on as it is).
void RunWithoutThreadCaches(char** argv);

}  // namespace lorvik
