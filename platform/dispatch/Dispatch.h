// Dispatch: queues of work, in the shape the screens and the transcoder are written against.
//
//   dispatch_get_main_queue()      the Qt GUI thread; blocks are posted to its event loop, in order.
//   dispatch_get_global_queue(q)   a concurrent thread pool per quality of service. Its threads
//                                  run at a nice value that falls with the quality (user-
//                                  interactive 1 … background 12), so work on them yields the
//                                  CPU to the main thread and to higher qualities.
//   dispatch_queue_create(label)   a serial queue: one block at a time, in submission order,
//                                  on a pool thread of its quality of service.
//   dispatch_async / dispatch_sync / dispatch_after, groups, dispatch_once.
//
// Contract
// - Thread: every function may be called from any thread.
// - The main queue needs a QCoreApplication (or QApplication) created on the main thread before
//   the first block runs; blocks posted earlier run once its event loop starts.
// - dispatch_sync to the main queue from the main thread runs the block inline (no deadlock).
//   dispatch_sync to a serial queue from a block already running on that queue deadlocks, as
//   it does on a phone; don't.
// - Ownership: queues are shared handles; a queue lives while anyone holds it or work is pending.
// - Idle: every submitted block and every pending timer is counted, so tests and the automation
//   interface can wait for quiet (dispatch_is_idle) instead of sleeping.
// - Ending: dispatch_shutdown closes every queue once the main event loop has ended. From then
//   on a block given to any queue (main, global, serial, after) is dropped, never run: main-
//   queue work in particular never runs on a worker. A dropped block is destroyed on the main
//   thread (what it captured may be a screen), or never if it is dropped after the last call of
//   dispatch_shutdown. A sync to a closed queue returns without running its block.
//
// Nothing here includes Qt Widgets.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

using dispatch_block_t = std::function<void()>;

enum dispatch_qos_class_t {
    QOS_CLASS_USER_INTERACTIVE,
    QOS_CLASS_USER_INITIATED,
    QOS_CLASS_DEFAULT,
    QOS_CLASS_UTILITY,
    QOS_CLASS_BACKGROUND,
};

class DispatchQueue;
using dispatch_queue_t = std::shared_ptr<DispatchQueue>;

class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    virtual void async(dispatch_block_t block) = 0;
    // Runs the block and waits for it to finish.
    virtual void sync(dispatch_block_t block) = 0;
    virtual std::string label() const = 0;
    // True when the calling thread is running a block of this queue (main: the GUI thread).
    virtual bool isCurrent() const = 0;
};

dispatch_queue_t dispatch_get_main_queue();
dispatch_queue_t dispatch_get_global_queue(dispatch_qos_class_t qos);
// A new serial queue. Its blocks run one at a time, in order, on threads of the global queue
// of `qos`.
dispatch_queue_t dispatch_queue_create(const std::string& label, dispatch_qos_class_t qos = QOS_CLASS_DEFAULT);
// A new queue whose blocks start in order, at most `width` running at once, on threads of the
// global queue of `qos`. Work that keeps a processor busy takes one lane a core: the global
// queues run many blocks at once, and many busy threads crowd out the main thread however low
// their priority.
dispatch_queue_t dispatch_queue_create_limited(const std::string& label, int width, dispatch_qos_class_t qos = QOS_CLASS_DEFAULT);

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block);
// Runs `block` on `queue` once `seconds` have passed (a deadline of now + seconds).
void dispatch_after(double seconds, const dispatch_queue_t& queue, dispatch_block_t block);

// True when the calling thread is the main (GUI) thread.
bool dispatch_is_main_thread();

// --- groups -----------------------------------------------------------------------------------

class DispatchGroup;
using dispatch_group_t = std::shared_ptr<DispatchGroup>;

dispatch_group_t dispatch_group_create();
void dispatch_group_enter(const dispatch_group_t& group);
void dispatch_group_leave(const dispatch_group_t& group);
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
// Submits `block` to `queue` once the group is empty (at once if it is empty now). Each notify
// fires once.
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
// Waits until the group is empty or `timeoutSeconds` pass (negative: forever). Returns true when
// the group emptied. Never call it on the main thread while the group waits for main-queue work.
bool dispatch_group_wait(const dispatch_group_t& group, double timeoutSeconds = -1);

// --- run once ---------------------------------------------------------------------------------

using dispatch_once_t = std::once_flag;
// Runs `block` exactly once per flag, whichever thread comes first; the others wait for it.
void dispatch_once(dispatch_once_t& flag, const dispatch_block_t& block);

// --- idle -------------------------------------------------------------------------------------

// True when no block is queued or running on any queue and no dispatch_after timer is due within
// `horizonSeconds`. Work that the caller itself is running (e.g. the automation command being
// served) is not counted because it runs outside dispatch.
bool dispatch_is_idle(double horizonSeconds = 1.0);
// Number of blocks queued or running, for diagnostics.
int dispatch_pending_count();

// Marks outside work (a decoder thread, a player) as pending so idle waits see it.
// Use through DispatchWorkToken (RAII).
void dispatch_work_begin();
void dispatch_work_end();

// --- the way out ------------------------------------------------------------------------------

// Main thread, after the event loop has ended and every long job has been told to stop. Closes
// every queue (see Ending above), drops main-queue blocks still waiting in the event queue and
// global-queue blocks not started yet, then waits up to `boundSeconds` for the blocks still
// running to end and every global-queue thread to exit. True when they all did: no thread of
// ours is left. False when something was still running at the bound; the caller must then leave
// without static destruction (std::_Exit), since a live worker may use what it destroys.
bool dispatch_shutdown(double boundSeconds);
// True once dispatch_shutdown has begun.
bool dispatch_is_closed();
// Opens the queues again after dispatch_shutdown, for tests that go on in the same process.
void dispatch_reopen_for_testing();

class DispatchWorkToken {
public:
    DispatchWorkToken() { dispatch_work_begin(); }
    ~DispatchWorkToken() { dispatch_work_end(); }
    DispatchWorkToken(const DispatchWorkToken&) = delete;
    DispatchWorkToken& operator=(const DispatchWorkToken&) = delete;
};
