// What `make image` accepts and what it refuses.

#include "tests/support/packed_image.h"
#include "tests/support/raw_bytes.h"

#include <gmock/gmock.h>
#include <map>

namespace {

using testing::HasSubstr;

// MatchesRegex has to match the whole output, so a second line or another kind of message fails.
// The text is a regular expression too: in "cannot read ." the dot stands for any character.
auto one_line(const std::string& kind, const std::string& text) {
    return testing::MatchesRegex(kind + ": [^\n]*" + text + "[^\n]*\n");
}

struct Packing : testing::Test {
    scratch_folder folder;

    Packing() {
        folder.write("kernel", make_kernel(1024));
    }

    void compile(const std::string& source_name, const std::string& source,
                 const arguments& options) {
        folder.write(source_name, to_bytes(source));
        arguments command = {"arm-none-eabi-gcc", "-march=armv7-a", "-marm", "-Os", source_name};
        command.insert(command.end(), options.begin(), options.end());
        run_command(folder, command);
    }

    // Code at _start, and one word in the section .far.
    void link_kernel(const std::string& name, const std::string& linker_options) {
        compile("kernel.s", ".global _start; _start: nop; nop; .section .far, \"a\"; .word 1",
                {"-nostdlib", "-Wl," + linker_options, "-o", name});
    }

    // Expects the caller to have written "earlier" to out. A name that starts with "out." would be
    // something the failed run left behind.
    void expect_earlier_output_kept(const command_result& result) const {
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(read_file(folder / "out"), to_bytes("earlier"));
        for (const auto& entry : std::filesystem::directory_iterator(folder / "."))
            EXPECT_FALSE(entry.path().filename().string().starts_with("out.")) << entry.path();
    }
};

TEST_F(Packing, SameKernelGivesSameBytes) {
    const packed_image first = pack(make_kernel(50'000), 16);
    // xz takes default options from XZ_OPT. If they got through, the 50,000 bytes would be split
    // into 13 blocks and the files would differ.
    setenv("XZ_OPT", "--block-size=4096", 1);
    const packed_image second = pack(make_kernel(50'000), 16);
    unsetenv("XZ_OPT");
    EXPECT_TRUE(first.file == second.file);
    EXPECT_TRUE(first.elf.content == second.elf.content);
}

TEST_F(Packing, ElfKernelBringsItsBytesAndZeroFilledSize) {
    const std::string source =
        ".text; .global _start; _start: b _start; .data; .word 1, 2; .bss; .space 5000";
    // With the ELF headers inside the first segment, and without.
    for (const char* placement : {"-Wl,-Ttext=0x8100,-Tdata=0x9000", "-Wl,-N,-Ttext=0xc0008000"}) {
        compile("kernel.s", source, {"-nostdlib", placement, "-o", "kernel.elf"});
        run_command(folder, {"arm-none-eabi-objcopy", "-O", "binary", "kernel.elf", "flat"});
        // The command says 0, yet the result has to equal a pack with 5000, so the size must come
        // from the ELF file's .bss.
        EXPECT_EQ(run_command(folder, pack_command("kernel.elf", "out", "0")), "");
        EXPECT_TRUE(read_file(folder / "out") == pack(read_file(folder / "flat"), 5000).file)
            << placement;
    }
}

TEST_F(Packing, BadInputGetsOneErrorAndLeavesTheOutputAlone) {
    folder.write("empty", {});
    bytes cut_elf = read_file(build_folder / "target/demo_kernel.elf");
    cut_elf.resize(200);
    folder.write("cut", cut_elf);
    compile("object.s", "nop", {"-c"});
    link_kernel("thumb", "-Ttext=0x8000,--entry=0x8001");
    link_kernel("vectors", "-Ttext=0x8000,--section-start=.far=0xffff0000");
    // 64 MiB above 0x8000 is 0x4008000, so .far lies 9 bytes beyond the limit.
    link_kernel("apart", "-Ttext=0x8000,--section-start=.far=0x4008009");
    link_kernel("shrunk", "-N,-Ttext=0x8000");
    bytes shrunk = read_file(folder / "shrunk");
    // Takes one from the low byte of p_memsz in the first program header, which the linker places
    // right behind the ELF header. The segment then claims less memory than the bytes it brings.
    --shrunk.at(sizeof(Elf32_Ehdr) + offsetof(Elf32_Phdr, p_memsz));
    folder.write("shrunk", shrunk);
    // 4294967296 is 2 to the power of 32, one more than 32 bits hold. 0xffffff00 is a valid
    // number, but the kernel's 1024 bytes on top of it give 0x100000300, past 4 GiB.
    const struct {
        std::string kernel, bss_size, message;
    } cases[] = {
        {"", "0", "name the kernel"},
        {"missing", "0", "cannot read missing"},
        {".", "0", "cannot read ."},
        {"empty", "0", "is empty"},
        {build_folder / "check_link", "0", "not for 32-bit little-endian ARM"},
        {"cut", "0", "cut short"},
        {"object.o", "0", "not linked"},
        {"thumb", "0", "0x8001 is Thumb code"},
        {"vectors", "0", "0x8000 and 0xffff0000 are more than 64 MiB apart"},
        {"apart", "0", "0x8000 and 0x4008009 are more than 64 MiB apart"},
        {"shrunk", "0", "0x8000 is smaller than its content"},
        {"kernel", "12k", "not a 32-bit number"},
        {"kernel", "-1", "not a 32-bit number"},
        {"kernel", "0x", "not a 32-bit number"},
        {"kernel", "4294967296", "not a 32-bit number"},
        {"kernel", "0xffffff00", "do not fit in 4 GiB"},
    };
    // Written once: each case has to leave it as it was, so it serves the next one too.
    folder.write("out", to_bytes("earlier"));
    for (const auto& test : cases) {
        const command_result result =
            try_command(folder, pack_command(test.kernel, "out", test.bss_size));
        EXPECT_THAT(result.output, one_line("error", test.message));
        expect_earlier_output_kept(result);
    }
}

TEST_F(Packing, OutputNeverReplacesTheKernelOrASpecialFile) {
    const bytes kernel = read_file(folder / "kernel");
    // There is no file hard or dir, only hard.elf and dir.elf, so those cases show that the ELF
    // file beside the output is checked as well. link points at nothing and must not pass for a
    // free name.
    run_command(folder, {"sh", "-ec",
                         "ln kernel hard.elf; ln -s kernel soft; ln -s nowhere link; "
                         "mkfifo pipe; mkdir dir.elf"});
    // With soft the kernel is named through a link, so comparing the two names would not be
    // enough.
    const struct {
        std::string kernel, output, message;
    } cases[] = {
        {"kernel", "./kernel", "destroy the kernel"}, {"kernel", "hard", "destroy the kernel"},
        {"soft", "kernel", "destroy the kernel"},     {"kernel", "pipe", "not a regular file"},
        {"kernel", "dir", "not a regular file"},      {"kernel", "link", "not a regular file"},
    };
    for (const auto& test : cases) {
        const command_result result =
            try_command(folder, pack_command(test.kernel, test.output, "0"));
        EXPECT_NE(result.status, 0) << test.output;
        EXPECT_THAT(result.output, one_line("error", test.message));
        EXPECT_TRUE(read_file(folder / test.kernel) == kernel);
    }
}

// Without the build that comes first, which the other tests are using.
TEST_F(Packing, MakeTakesTheNamesAsGiven) {
    // Make would expand $x and $(error), and a shell would split the name at its spaces and take
    // the quotes away.
    const file_path kernel = folder.write("k$x $(error) 'a'", make_kernel(1024));
    run_command(folder, {"make", "-C", source_folder, "--assume-old=all", "image",
                         "BUILD=" + build_folder.string(), "KERNEL=" + kernel.string(),
                         "OUTPUT=" + (folder / "o$x.img").string()});
    EXPECT_TRUE(std::filesystem::exists(folder / "o$x.img"));
}

TEST_F(Packing, WarnsOfAnEntryPointThatIsNotTheFirstByte) {
    // With the ELF headers in the segment, ahead of the first byte.
    folder.write("kernel.ld", to_bytes("PHDRS { all PT_LOAD FILEHDR PHDRS; } SECTIONS { "
                                       ".text 0xc0008100 : AT(0x8100) { *(.text) } :all }"));
    // The code starts at 0xc0008100 and is loaded at 0x8100, and either counts as the first byte.
    // 0xc0008104 is the second instruction. 0xc0008105 only warns, whereas an odd entry on the
    // first byte is refused as Thumb code in the test of bad input.
    const std::map<std::string, bool> cases = {
        {"0xc0008100", false}, {"0x8100", false}, {"0xc0008104", true}, {"0xc0008105", true}};
    for (const auto& [entry, warns] : cases) {
        link_kernel("kernel.elf", "-Tkernel.ld,--entry=" + entry);
        const std::string output = run_command(folder, pack_command("kernel.elf", "out", "0"));
        if (warns)
            EXPECT_THAT(output, one_line("warning", "entry point is " + entry));
        else
            EXPECT_EQ(output, "");
    }
}

TEST_F(Packing, WarnsOfAKernelTooLargeForUefi) {
    // The kernel's 1024 bytes and this many zero-filled ones come to 0x1ffb000, the largest total
    // that passes without a remark; one byte more has to warn. The size goes in first as
    // hexadecimal, then as decimal, so both notations are used.
    const uint32_t room = 0x1ffb000 - 1024;
    EXPECT_EQ(run_command(folder, pack_command("kernel", "out", "0x" + hex(room))), "");
    EXPECT_THAT(run_command(folder, pack_command("kernel", "out", std::to_string(room + 1))),
                HasSubstr("boots only from a boot loader"));
}

// The character sink may run before the address table is corrected, so it is a place to plant
// faults.
TEST_F(Packing, LinkFailsOnCodeThatWouldNotRunAtAnyAddress) {
    // The model decides how the compiler reaches last: -fno-pic puts its address into the code,
    // -fPIC fetches it from the address table, -fpie computes it from the program counter. The
    // snippets under -fpie therefore bring their fault themselves, such as a pointer in
    // initialised data, or a value that only a constructor could store.
    const struct {
        std::string code, model, message;
    } cases[] = {
        {"char last; SINK { last = c; }", "-fno-pic", "absolute address"},
        {"static char last; char* volatile next = &last; SINK { *next = c; }", "-fpie",
         "absolute address"},
        {"char last; SINK { last = c; }", "-fPIC", "goes through the address table"},
        {"extern \"C\" void heap_alloc(int); SINK { heap_alloc(c); }", "-fpie",
         "uses the decoder's code or data"},
        {"char a, b; char* const table[] = {&a, &b, &b}; SINK { *table[c] = c; }", "-fpie",
         "Constant data holds a pointer"},
        {"volatile int a; int b = a; SINK {}", "-fpie", "Nothing runs constructors"},
        {"[[gnu::section(\".mine\")]] char last; SINK { last = c; }", "-fpie",
         "unplaced orphan section"},
    };
    folder.write("out", to_bytes("earlier"));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.code);
        // SINK is the head of the function, with C linkage so that the linker sees the plain name.
        compile("sink.cpp", test.code,
                {"-c", test.model, "-fno-exceptions",
                 "-DSINK=extern \"C\" void startup_character_sink(char c)"});
        const command_result result =
            try_command(folder, pack_command("kernel", "out", "0", {folder / "sink.o"}));
        EXPECT_THAT(result.output, HasSubstr(test.message));
        expect_earlier_output_kept(result);
    }
}

} // namespace
