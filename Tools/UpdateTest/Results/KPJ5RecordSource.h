// The records of a run in the run's order, read back from wherever the run keeps them as often
// as a writer asks: the results files, the standing and the history's line are written from
// them a record at a time, so that nothing holds every record of a run at once.
#pragma once

#include <functional>
#include <vector>

#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

class IKPJ5RecordSource {
 public:
  virtual ~IKPJ5RecordSource() = default;
  // Hands every record to `each`, in the run's order; a record is valid during its call only.
  // Raises what reading them back raises (a record that no longer reads: Damaged, naming where
  // it was kept), and what `each` raises.
  virtual void ForEach(const std::function<void(const TKPJ5ProjectRecord&)>& each) const = 0;
};

// Records that the caller holds (and keeps alive while the source is used).
class TKPJ5RecordList : public IKPJ5RecordSource {
 public:
  explicit TKPJ5RecordList(const std::vector<TKPJ5ProjectRecord>& records) : FRecords(records) {}
  void ForEach(const std::function<void(const TKPJ5ProjectRecord&)>& each) const override {
    for (const TKPJ5ProjectRecord& record : FRecords) each(record);
  }

 private:
  const std::vector<TKPJ5ProjectRecord>& FRecords;
};
