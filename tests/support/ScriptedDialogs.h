/*
 * Stands in for the user: a call is stored first, then answered from the front of its queue, which
 * the test fills. An entry serves one call, and an empty queue gives the default.
 */
#pragma once
// Dialogs for tests: records every box and answers from a script.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"

namespace tq::test {

class ScriptedDialogs : public Dialogs {
  public:
    std::vector<MsgBoxRequest> boxes;
    std::vector<FileDialogRequest> saveRequests, openRequests;
    std::deque<MsgResult> answers;                     // default: Ok
    // A nullopt entry cancels one call without ending the script: {nullopt, "a.csv"} cancels the
    // first save and names the second.
    std::deque<std::optional<std::string>> saveNames;  // default: cancel
    std::deque<std::optional<std::string>> openNames;  // default: cancel
    std::function<void(const MsgBoxRequest&)> onBox;   // runs while the box is "open"

    MsgResult msgBox(const MsgBoxRequest& box) override {
        boxes.push_back(box);
        // Runs before the answer is taken, so the callback can still queue it; a box opened from
        // inside the callback takes the front answer first.
        if (onBox) onBox(box);
        if (answers.empty()) return MsgResult::Ok;
        MsgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    std::optional<std::string> showSave(const FileDialogRequest& req) override {
        saveRequests.push_back(req);
        if (saveNames.empty()) return std::nullopt;
        auto n = saveNames.front();
        saveNames.pop_front();
        return n;
    }
    std::optional<std::string> showOpen(const FileDialogRequest& req) override {
        openRequests.push_back(req);
        if (openNames.empty()) return std::nullopt;
        auto n = openNames.front();
        openNames.pop_front();
        return n;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes) t.push_back(b.text);
        return t;
    }
};

}  // namespace tq::test
