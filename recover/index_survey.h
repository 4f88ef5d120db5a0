#ifndef RECOVER_INDEX_SURVEY_H_
#define RECOVER_INDEX_SURVEY_H_

#include "recover/chain_survey.h"
#include "recover/habits.h"
#include "recover/store_view.h"

// Enough entries, several times the evidence a habit needs, that learning
// from the index can stop: the rest of it only repeats what they show.
constexpr uint64_t kIndexLearningEnough = 4 * kHabitEvidence;

// When the chain shows too little of the store, its habits are learned from
// the strongest structure the rest of the index holds: blocks outside the
// chain whose header counts at least two entries, every one of which looks
// right by the format alone and has a whole, well-formed record at an
// offset other than 0, with at least two different records among them and
// no two of them overlapping. Their entries, away from zero-filled
// stretches, go into `tally` until it holds kIndexLearningEnough.
// Linear in the index: each offset is read as an entry once for its phase;
// a block on one record is told without reading it again; blocks whose
// records overlap, or too many of whose entries lie on the record at 0,
// are read up to where that shows, four entries for each the index holds
// at most, after which learning stops (only a crafted index gets there).
// Returns the entries of blocks it read.
uint64_t learnFromIndexBlocks(const StoreView& view, const ChainSurvey& chain, HabitTally& tally);

#endif  // RECOVER_INDEX_SURVEY_H_
