// Allocation-failure injection for tests.
//
// The test executables replace the global operator new; the library (static
// or shared) allocates through it, so a test can make the n-th allocation from
// now throw std::bad_alloc and watch how the code under test copes.
#pragma once

#include <cstdint>

namespace orvane_test {

// The allocation after `successes` further successful ones throws; every one
// after it too, until disarmed.
void failAllocationsAfter(std::int64_t successes);
void stopFailingAllocations();
// Allocations made since the process started (successful ones).
std::int64_t allocationCount();
// Bytes currently allocated through operator new, and the most since the
// last resetPeakBytesInUse().
std::int64_t bytesInUse();
std::int64_t peakBytesInUse();
void resetPeakBytesInUse();
// For allocation points other than operator new (pages mapped by the
// library): takes one allocation from the armed failure, false when this
// one is to fail.
bool allocationAllowed();

// Arms the failure for one scope.
class AllocationFailure {
public:
    explicit AllocationFailure(std::int64_t successes) { failAllocationsAfter(successes); }
    ~AllocationFailure() { stopFailingAllocations(); }
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
};

} // namespace orvane_test
