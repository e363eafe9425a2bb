// Ctrl-C, a hang-up or a kill(1) while a file is being rewritten would leave it
// cut short or with a stale tail. Such signals are held while a rewrite runs
// and take effect as soon as the file is whole again.
#pragma once

#include <signal.h>

// SIGINT, SIGTERM, SIGHUP and SIGQUIT: the signals that end the process by default
// and that a user or a supervisor sends to stop it.
sigset_t termination_signals();

// Holds the termination signals in this thread for as long as it lives; what
// arrived meanwhile is delivered, at its usual action, when it goes.
class HeldTermination {
 public:
  HeldTermination();
  ~HeldTermination();
  HeldTermination(const HeldTermination&) = delete;
  HeldTermination& operator=(const HeldTermination&) = delete;

 private:
  sigset_t previous_;
};

// For the process's other threads (the one waiting for the run, the workers that
// only read): never receive a termination signal, so that one sent to the
// process reaches the thread that writes, and waits there while it writes.
void hold_termination_in_this_thread();
void release_termination_in_this_thread();
