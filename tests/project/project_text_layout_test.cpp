// The project text is laid out piece by piece (the pattern and instrument
// lists one element at a time); it must be the very text of the whole
// project tree laid out at once.
#include <gtest/gtest.h>

#include <string>

#include "core/json_record.hpp"
#include "core/json_text.hpp"
#include "project/project_roundtrip_documents.hpp"
#include "project/project_writer.hpp"

namespace quorindel::project {
namespace {

TEST(ProjectTextLayout, EqualsTheWholeTreeLaidOutAtOnce) {
  model::SequencerState several = testdocs::every_shape_document();  // 2 patterns, 3 instruments
  model::SequencerState one = several;
  one.patterns.resize(1);
  one.instruments.resize(1);
  for (const model::SequencerState& doc : {several, one, model::SequencerState{}}) {
    EXPECT_EQ(project_text(doc).value(), core::dump_pretty_exact(project_to_json(doc)));
  }
}

}  // namespace
}  // namespace quorindel::project
