/*
 * Runs other programs for the tests in temporary folders that are deleted with their objects.
 * try_command joins the quoted words into one shell line, passes the input through a file and
 * returns the exit status with the output. run_command turns a status other than 0 into an
 * exception, and compile_tree relies on that when it calls dtc.
 */
#include "tests/support/commands.h"

#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

namespace {

// Single quotes stop the shell from expanding anything. A quote in the text closes the word, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'. The space at the end separates it
// from the next word.
std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (const char character : text)
        word += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return word + "' ";
}

} // namespace

// The space keeps every script honest about its quoting.
scratch_folder::scratch_folder() {
    std::string name = std::filesystem::temp_directory_path() / "torva test.XXXXXX";
    // mkdtemp overwrites the six X in place, so name holds the real path afterwards.
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot create " + name);
    folder = name;
}

scratch_folder::~scratch_folder() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

file_path scratch_folder::operator/(const std::string& name) const {
    return folder / name;
}

file_path scratch_folder::write(const std::string& name, const bytes& content) const {
    write_file(folder / name, content);
    return folder / name;
}

command_result try_command(const scratch_folder& folder, const arguments& command,
                           const std::string& input, int seconds) {
    folder.write("command.in", to_bytes(input));
    // The redirections added below belong to timeout, behind the cd, so their relative names fall
    // into the folder. A command that ignores the first signal is killed 5 seconds later.
    std::string line =
        "cd " + shell_word(folder / ".") + "&& timeout -k 5 " + std::to_string(seconds) + " ";
    for (const std::string& word : command)
        line += shell_word(word);
    const int status = std::system((line + "<command.in >command.out 2>&1").c_str());
    const bytes output = read_file(folder / "command.out");
    // A shell that did not exit by itself has no exit status and gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, {output.begin(), output.end()}};
}

std::string run_command(const scratch_folder& folder, const arguments& command) {
    const command_result result = try_command(folder, command);
    if (result.status != 0)
        throw std::runtime_error(command[0] + " failed:\n" + result.output);
    return result.output;
}

bytes to_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string hex(uint64_t number) {
    std::ostringstream text;
    text << std::hex << number;
    return text.str();
}

bytes compile_tree(const std::string& root, const std::string& before_root) {
    const scratch_folder folder;
    folder.write("tree.dts", to_bytes("/dts-v1/; " + before_root + " / { " + root + " };"));
    run_command(folder, {"dtc", "--quiet", "--force", "-O", "dtb", "-o", "tree.dtb", "tree.dts"});
    return read_file(folder / "tree.dtb");
}
