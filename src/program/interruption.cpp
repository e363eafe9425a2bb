// A signal sent to the process goes to any thread that does not hold it; only
// the thread that writes files leaves these signals open, outside its writes.
#include "program/interruption.h"

#include <pthread.h>

#include <initializer_list>

sigset_t termination_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, number);
  return signals;
}

HeldTermination::HeldTermination() {
  const sigset_t signals = termination_signals();
  pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

HeldTermination::~HeldTermination() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void hold_termination_in_this_thread() {
  const sigset_t signals = termination_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void release_termination_in_this_thread() {
  const sigset_t signals = termination_signals();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}
