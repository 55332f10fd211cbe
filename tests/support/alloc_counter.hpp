#pragma once
// Counting heap allocations, for tests that prove real-time code allocates
// nothing. Global operator new/delete are replaced in
// tests/support/standalone/alloc_counter.cpp, which every standalone test
// executable (tests/<folder>/standalone/<name>.cpp) is linked with.
//
//   AllocationCounter counter;          // counts from here, on every thread
//   mixer.process_block(out);
//   EXPECT_EQ(counter.count(), 0);
//
//   // On the audio thread of a test: only that thread's calls count, so the
//   // sending side may allocate and free meanwhile.
//   AllocationCounter audio(AllocationCounter::Threads::ThisThread);
//   EXPECT_EQ(audio.count(), 0);
//   EXPECT_EQ(audio.frees(), 0);
//
//   // How much a step allocates, in bytes:
//   EXPECT_LT(counter.bytes(), 64 * 1024);

namespace quorindel::testing {

class AllocationCounter {
 public:
  enum class Threads { All, ThisThread };

  explicit AllocationCounter(Threads threads = Threads::All);
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations made since construction.
  long count() const;
  // Frees (of non-null pointers) made since construction.
  long frees() const;
  // Bytes asked for by the allocations made since construction.
  long long bytes() const;

 private:
  Threads threads_;
};

}  // namespace quorindel::testing
