// The program's main: the shut-down after a run that ended as the script
// does, back to the drive and directory it started in.
#include "menu_fixture.h"

#include <filesystem>

#include "drives.h"
#include "sound_blaster.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kBanner = "ZEB (Velmora / Voice) 1.0A - digitised voice workstation\n";

// SetUp here replaces the base's and builds no machine, so a test can still change config_ first.
// Each test then calls begin, queues its steps and calls run_main; begin cannot be left out,
// because MenuTest::TearDown uses machine_ without a null check.
class ProgramMain : public menu_test::MenuTest {
protected:
    void SetUp() override {
        saved_cwd_ = fs::current_path();
        root_ = scratch::fresh_dir();
        fs::create_directories(root_ / "START");
        fs::create_directories(root_ / "OTHER" / "DEEP");
    }
    void TearDown() override {
        // The working directory is moved out of the scratch tree before the tree is deleted. The
        // error_code overload further down keeps a failed removal from throwing out of TearDown.
        fs::current_path(saved_cwd_);
        MenuTest::TearDown();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A machine started in host directory `cwd`; steps are added after this.
    void begin(const fs::path& cwd) {
        fs::current_path(cwd);
        // start(false) builds the machine from config_ but skips init_menu and the drawing, since
        // the start-up under test is main's own.
        start(false);
    }
    // zeb::main run to its end.
    int run_main() {
        program_globals::reset();
        // main takes a mutable char**, so the name is a writable array rather than a literal, and
        // the list ends in null as argv[argc] must.
        static char program[] = "ZEB.EXE";
        static char* argv[] = {program, nullptr};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = zeb::main(1, argv);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return status;
    }
    void step(std::function<void()> action) { steps_->add(std::move(action)); }

    // The host directory as the names below C:'s root (C: is /).
    static std::vector<std::string> names(const fs::path& p) {
        // canonical resolves symbolic links, so the names are those of the real path;
        // relative_path drops the leading slash, and /tmp/x/START becomes tmp, x, START.
        std::vector<std::string> out;
        for (const auto& part : fs::canonical(p).relative_path()) out.push_back(part.string());
        return out;
    }

    fs::path saved_cwd_, root_;
    std::string out, err;
};

TEST_F(ProgramMain, ReturnsToTheStartDirectoryAfterMovingElsewhere) {
    config_.mounts = {{'D', (root_ / "OTHER").string()}};
    begin(root_ / "START");
    click(5, 5);
    step([] {
        ASSERT_EQ(zeb::chdir("\\"), 0);
        ASSERT_EQ(zeb::chdir("D:\\DEEP"), 0);
        // As in DOS, chdir with a drive letter sets that drive's directory without making the
        // drive current, so setdisk is needed as well. Drives count from 0 for A, which makes C 2
        // and D 3.
        zeb::setdisk(3);
    });
    EXPECT_EQ(run_main(), 0);
    EXPECT_EQ(out, kBanner);
    EXPECT_EQ(machine_->drives().getdisk(), 2);
    EXPECT_EQ(machine_->drives().current_dir(2), names(root_ / "START"));
    // The other drive stays where the user left it.
    EXPECT_EQ(machine_->drives().current_dir(3), std::vector<std::string>{"DEEP"});
}

TEST_F(ProgramMain, StartedFromARootReturnsToThatRoot) {
    // With C: mounted on the scratch directory the run starts in a root, the case where the list
    // of directory names is empty.
    config_.mounts = {{'C', root_.string()}};
    begin(root_);
    click(5, 5);
    step([] { ASSERT_EQ(zeb::chdir("OTHER\\DEEP"), 0); });
    EXPECT_EQ(run_main(), 0);
    EXPECT_EQ(out, kBanner);
    EXPECT_TRUE(machine_->drives().current_dir(2).empty());
}

TEST_F(ProgramMain, StartDirectoryGoneIsReportedWithStatus1) {
    begin(root_ / "START");
    click(5, 5);
    step([this] {
        // C: leaves START before it is removed, so the shut-down has a move to make and finds its
        // target missing.
        ASSERT_EQ(zeb::chdir("\\"), 0);
        fs::remove_all(root_ / "START");
    });
    EXPECT_EQ(run_main(), 1);
    EXPECT_NE(err.find("ERROR: Cannot return to directory C:\\"), std::string::npos) << err;
    EXPECT_NE(err.find("START"), std::string::npos) << err;
    EXPECT_EQ(out, kBanner);
}

TEST_F(ProgramMain, EndOfInputStopsATransferAndWithdrawsTheClickHandler) {
    begin(root_ / "START");
    click(5, 5);
    step([this] {
        zeb::enable_voice_io(1);
        auto* voice = static_cast<unsigned char*>(zeb::farmalloc(8000));  // a second at 8000
        ASSERT_NE(voice, nullptr);
        // 131 is the card's time constant for 8000 samples a second: 256 - 1000000 / 8000. No step
        // follows, so input ends while the second of sound is still playing.
        ASSERT_EQ(zeb::sb_play_voice(voice, 8000, 131), zeb::SB_STARTED);
        ASSERT_TRUE(machine_->sound_blaster()->transfer_active());
    });
    EXPECT_EQ(run_main(), 0);
    EXPECT_FALSE(machine_->sound_blaster()->transfer_active()) << "the card is reset";
    EXPECT_EQ(zeb::br.sb_device_status, 0);
    EXPECT_EQ(zeb::br.sb_mode, 0);
    EXPECT_NE(zeb::inportb(0x21) & 0x80, 0) << "the card's line 7 is masked again";
    EXPECT_EQ(machine_->mouse()->event_mask(), 0);
    EXPECT_EQ(out, kBanner);
}

TEST_F(ProgramMain, StartUpLeavesBufferOneEmptyAt8000SamplesPerSecond) {
    begin(root_ / "START");
    static unsigned char marker[4];
    zeb::vr[1].far_ptr = zeb::vr[1].huge_ptr = zeb::vr[1].zoom_ptr = marker;
    click(5, 5);
    EXPECT_EQ(run_main(), 0);
    EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
    EXPECT_EQ(zeb::vr[1].huge_ptr, nullptr);
    EXPECT_EQ(zeb::vr[1].zoom_ptr, nullptr);
    EXPECT_EQ(zeb::vr[1].sampling_code, 131);
    EXPECT_EQ(zeb::sb_get_buffer(), 1);
    EXPECT_STREQ(zeb::buffername, "NONAME");
}

TEST(SbInitData, EmptiesBuffersOneToEightOnly) {
    static unsigned char marker[4];
    for (auto& v : zeb::vr) {
        v.far_ptr = v.huge_ptr = v.zoom_ptr = marker;
        v.voice_length = 5;
        v.zoom_length = 6;
    }
    zeb::sb_init_data();
    EXPECT_EQ(zeb::vr[0].far_ptr, marker);  // buffer 0 is never touched
    EXPECT_EQ(zeb::vr[0].zoom_ptr, marker);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(zeb::vr[i].far_ptr, nullptr) << i;
        EXPECT_EQ(zeb::vr[i].huge_ptr, nullptr) << i;
        EXPECT_EQ(zeb::vr[i].zoom_ptr, nullptr) << i;
        EXPECT_EQ(zeb::vr[i].voice_length, 5u) << i;  // nothing else is cleared
    }
    // The vr table is global and still holds test values, so the globals are put back before
    // another test runs.
    program_globals::reset();
}

}  // namespace
