#pragma once
// Counting heap allocations, for tests that prove real-time code allocates
// nothing. Global operator new/delete are replaced in
// tests/support/standalone/alloc_counter.cpp, which every standalone test
// executable (tests/<folder>/standalone/<name>.cpp) is linked with.
//
//   AllocationCounter counter;          // counts from here, on every thread
//   mixer.process_block(out);
//   EXPECT_EQ(counter.count(), 0);

namespace quorindel::testing {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations made since construction.
  long count() const;
};

}  // namespace quorindel::testing
