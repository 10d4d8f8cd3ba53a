// The output stage over the program folder, for the output tests.
#pragma once

#include "output/output_stage.hpp"
#include "output/unsent_documents.hpp"
#include "output/web_upload.hpp"
#include "program_fixture.hpp"
#include "settings/comm_params.hpp"
#include "settings/web_connections.hpp"
#include "test_support.hpp"

namespace calvetor::capture::testing {

// The output stage of the program folder, with a channel record that reads
// the INI file and an output folder of its own; uploads go through a
// `Transport`.
template <class Transport> class OutputStageFixture : public ProgramFolderFixture {
  protected:
    explicit OutputStageFixture(const LocalDateTime& now)
        : ProgramFolderFixture(now), channel_(ini_),
          stage_({paths_, reporter_, prompt_, clock_, connections_, uploads_, outbox_}) {}

  public:
    TempFolder output_;
    clsCommParams channel_;
    WebConnections connections_;
    Transport transport_;
    UnsentDocuments outbox_{home_.path() + "Unsent/"};
    UploadServices uploadServices_{reporter_, transport_, clock_, home_.path(), outbox_};
    Uploads uploads_{uploadServices_};
    OutputStage stage_;
};

} // namespace calvetor::capture::testing
