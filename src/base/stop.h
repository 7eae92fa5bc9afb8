// Stop signals held off while a piece of work that leaves something behind runs:
// inside a StopScope, SIGTERM, SIGINT and SIGHUP only mark the scope as stopped and
// wake whoever polls its descriptor, so the work can undo what it started; when the
// scope ends, the first such signal is raised again with the earlier handling back.
#pragma once

namespace base {

class StopScope {
 public:
  // Takes over each stop signal that the process does not ignore (a signal ignored
  // by whoever started the process stays ignored). Scopes do not nest.
  StopScope();
  // Restores the earlier handling, then raises the first signal that arrived in the
  // scope, which with the default handling ends the process by that signal.
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

  // Whether a stop signal has arrived in this scope.
  bool stopped() const;
  // Readable once a stop signal has arrived; -1 when no pipe could be made.
  int wake_fd() const { return pipe_[0]; }

 private:
  int pipe_[2] = {-1, -1};
};

}  // namespace base
