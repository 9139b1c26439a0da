#ifndef TARVOLEN_TESTS_SUPPORT_WAIT_LIMIT_H_
#define TARVOLEN_TESTS_SUPPORT_WAIT_LIMIT_H_

#include <string>

namespace tarvolen::testing {

// Every wait of a test is a wait for an event, and its limit is the time
// the event takes on a quiet machine, generously counted, times the load
// factor: how much slower a busy or small machine is.
//
// The load factor is TARVOLEN_TEST_WAIT_SCALE when that is set to a number
// of at least 1 (CI on a machine it knows to be slow sets it); otherwise
// the machine's load average of the last minute per processor this process
// may run on (taskset counts), rounded up to a whole number, at least 1 and
// at most 8: as if all the load were on those processors, which errs on
// the long side. 1 where the load cannot be read (under Wine, which passes
// the variable on). Read anew at each call, as the load changes while
// tests run.
int WaitLoadFactor();

// `quiet_ms` times the load factor.
int WaitLimitMs(int quiet_ms);

// For a failure message: "30000 ms (10000 ms on a quiet machine, times 3
// for the load)", or "10000 ms" when the factor is 1.
std::string WaitLimitText(int limit_ms, int quiet_ms);

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_WAIT_LIMIT_H_
