// Runs built-in commands from C: a test line is split into words as a list
// (so braces group a word) and the command named by the first word is
// called through its object procedure in a fresh interpreter.

#ifndef ZOL_TESTS_COMMAND_RUNNER_H
#define ZOL_TESTS_COMMAND_RUNNER_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interp.h"
#include "core/namespace.h"
#include "core/zol.h"

// The outcome of one command: its code and the text of its result.
struct Outcome {
    int code;
    std::string result;
};

inline bool operator==(const Outcome &a, const Outcome &b)
{
    return a.code == b.code && a.result == b.result;
}

inline std::ostream &operator<<(std::ostream &out, const Outcome &outcome)
{
    return out << "{code " << outcome.code << ", \"" << outcome.result
               << "\"}";
}

inline Outcome Ok(const std::string &result)
{
    return Outcome{ZOL_OK, result};
}

inline Outcome Error(const std::string &result)
{
    return Outcome{ZOL_ERROR, result};
}

// One row of a command table.
struct CommandCase {
    const char *line;
    Outcome expected;
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override { Zol_DeleteInterp(interp); }

    // New values for the words, each with one reference held by the
    // caller.
    static std::vector<Zol_Obj *> Words(const char *line)
    {
        int count;
        const char **words;
        std::vector<Zol_Obj *> objv;
        if (Zol_SplitList(NULL, line, &count, &words) != ZOL_OK) {
            ADD_FAILURE() << "test line is not a list: " << line;
            return objv;
        }
        for (int i = 0; i < count; i++) {
            Zol_Obj *word = Zol_NewStringObj(words[i], -1);
            Zol_IncrRefCount(word);
            objv.push_back(word);
        }
        Zol_FreeMemory(words);
        return objv;
    }

    static void Release(const std::vector<Zol_Obj *> &objv)
    {
        for (Zol_Obj *word : objv) {
            Zol_DecrRefCount(word);
        }
    }

    // Calls the command named by the first word with the words as they
    // are; the caller keeps its references.
    Outcome Invoke(const std::vector<Zol_Obj *> &objv)
    {
        Command *command = ZolFindCommand(
            interp, Zol_GetObjString(objv[0]), NULL, 0);
        if (command == NULL) {
            ADD_FAILURE() << "no command " << Zol_GetObjString(objv[0]);
            return Outcome{-1, ""};
        }
        Zol_ResetResult(interp);
        int code = command->objectProc(command->objectData, interp,
                                       static_cast<int>(objv.size()),
                                       objv.data());
        int length;
        const char *text =
            Zol_GetStringFromObj(Zol_GetObjResult(interp), &length);
        return Outcome{code, std::string(text, length)};
    }

    Outcome Run(const char *line)
    {
        std::vector<Zol_Obj *> objv = Words(line);
        if (objv.empty()) {
            return Outcome{-1, ""};
        }
        Outcome outcome = Invoke(objv);
        Release(objv);
        return outcome;
    }

    void RunTable(const std::vector<CommandCase> &cases)
    {
        for (const CommandCase &c : cases) {
            EXPECT_EQ(c.expected, Run(c.line)) << c.line;
        }
    }

    Zol_Interp *interp = nullptr;
};

#endif
