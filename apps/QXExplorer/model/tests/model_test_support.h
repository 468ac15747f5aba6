#pragma once
// Shared pieces of the model tests: a document model that records what it sends, the offered
// services as a test sets them, archive round trips and the text form of the archive that the
// independent reader checks.

#include "qx_document_model.h"
#include "qx_service_tables.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qxtest {

class RecordingModel : public CQXDocumentModel {
public:
    ~RecordingModel() override { DeleteModelContents(); }
    std::vector<std::pair<LPARAM, CObject*>> hints;
    std::vector<std::pair<WPARAM, LPARAM>> selections;
    int archiveErrors = 0;
    // Set to check that no hint is sent while the document lock is held.
    bool hintUnderLock = false;

protected:
    void SendHint(LPARAM hint, CObject* object) override;
    void NotifySelectionChanged(WPARAM kind, LPARAM value) override { selections.emplace_back(kind, value); }
    void ReportArchiveError(CException*) override { ++archiveErrors; }
};

// Installs a fake registry: the values under the server and client keys by class.
void SetServiceValues(const std::map<WORD, DWORD>& server, const std::map<WORD, DWORD>& client);
// Every class of both tables set to 1, except those listed (server side).
void OfferAllServicesExcept(std::initializer_list<WORD> missing = {});
// Loads both tables and assigns the page positions, as the document constructor does.
void LoadTables();

std::vector<BYTE> Store(CQXDocumentModel& model);
void Load(CQXDocumentModel& model, const std::vector<BYTE>& bytes);

_BD_ADDR Address(BYTE last);

// The archive's content as the independent reader describes it, one line per map entry and page.
std::string Describe(CQXDocumentModel& model);
// Writes NAME.bin and NAME.expected into the reader's fixture folder.
void WriteFixture(const std::string& name, const std::vector<BYTE>& bytes, const std::string& expected);
void WriteFixtureText(const std::string& fileName, const std::string& text);

} // namespace qxtest
