// The built korven program with --precise: the WAV header and the exact
// frames of -t and --time at several rates, 8-bit samples as the 16-bit
// ones made unsigned, standard output giving the file's bytes (read back by
// Python's wave module too), stems and --all-songs as runs of their own,
// fades and tags on 16-bit frames, the 4 GiB cap, the options reaching the
// renderer, the line naming the chips, the clock and the filter, -n
// without its note, and the refusals (status 255, no file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/converter/process_runner.h"
#include "tests/converter/status_marker.h"
#include "tests/converter/tune_fixtures.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"

namespace converter {

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::PsidImage;
using test_support::TemporaryFolder;

using test_text::kMarker;

process::Captured korven(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
  return process::run_captured(KORVEN_BINARY, arguments, folder.path());
}

/// `front`, then `more`.
std::vector<std::string> joined(std::vector<std::string> front,
                                const std::vector<std::string>& more) {
  front.insert(front.end(), more.begin(), more.end());
  return front;
}

/// korven with the folder as the working folder of the run (through the
/// shell, which changes to it and then runs the program).
process::Captured korven_in_folder(const TemporaryFolder& folder,
                                   const std::vector<std::string>& arguments) {
  return process::run_captured(
      "/bin/sh",
      joined({"-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"", KORVEN_BINARY, folder.path()},
             arguments),
      folder.path());
}

/// The parts one after the other.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string shown(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& a : arguments) text += "[" + a + "]";
  return text;
}

/// The fields of a canonical 44-byte PCM header, read byte by byte.
struct WavHeaderFields {
  std::string riff, wave, fmt, data;
  uint32_t riff_size = 0;
  uint32_t fmt_size = 0;
  uint16_t format = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t byte_rate = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
  uint32_t data_size = 0;
};

WavHeaderFields header_of(const Bytes& file) {
  WavHeaderFields h;
  if (file.size() < 44) return h;
  auto text = [&file](size_t at) { return std::string(file.begin() + at, file.begin() + at + 4); };
  h.riff = text(0);
  h.riff_size = fixtures::le32(file, 4);
  h.wave = text(8);
  h.fmt = text(12);
  h.fmt_size = fixtures::le32(file, 16);
  h.format = fixtures::le16(file, 20);
  h.channels = fixtures::le16(file, 22);
  h.rate = fixtures::le32(file, 24);
  h.byte_rate = fixtures::le32(file, 28);
  h.block_align = fixtures::le16(file, 32);
  h.bits = fixtures::le16(file, 34);
  h.data = text(36);
  h.data_size = fixtures::le32(file, 40);
  return h;
}

int peak16(const std::vector<int16_t>& samples) {
  int largest = 0;
  for (const int16_t s : samples) largest = std::max(largest, std::abs(int{s}));
  return largest;
}

/// A tune that sounds a sawtooth on voice 1 through the low-pass filter
/// (cutoff $400 of 2047, voice 1 routed, low-pass at full volume), so that
/// model, curve, filter and clock all change what it sounds like.
PsidImage filtered_tune() {
  PsidImage tune = fixtures::psid_tune();
  std::vector<uint8_t> init = {
      0xA9, 0x00, 0x8D, 0x15, 0xD4,  // cutoff low bits 0
      0xA9, 0x80, 0x8D, 0x16, 0xD4,  // cutoff high byte $80: $400
      0xA9, 0x01, 0x8D, 0x17, 0xD4,  // voice 1 into the filter, resonance 0
      0xA9, 0x1F, 0x8D, 0x18, 0xD4,  // low-pass, volume 15
  };
  const std::vector<uint8_t> sound = fixtures::sound_on();
  init.insert(init.end(), sound.begin(), sound.end());
  init.push_back(fixtures::kRts);
  tune.put(0x1000, init).put(0x1100, {fixtures::kRts});
  return tune;
}

/// Three songs; init sets the volume from the song index (5, 10, 15) and
/// the pitch from it too, and starts a sawtooth.
PsidImage three_song_tune() {
  PsidImage tune = fixtures::psid_tune();
  tune.songs = 3;
  tune.start_song = 2;
  // TAX / LDA $1200,X / STA $D418 / sound / TXA / ORA #$10 / STA $D401 / RTS
  std::vector<uint8_t> init = {0xAA, 0xBD, 0x00, 0x12, 0x8D, 0x18, 0xD4};
  const std::vector<uint8_t> sound = fixtures::sound_on();
  init.insert(init.end(), sound.begin(), sound.end());
  init.insert(init.end(), {0x8A, 0x09, 0x10, 0x8D, 0x01, 0xD4, fixtures::kRts});
  tune.put(0x1000, init).put(0x1100, {fixtures::kRts}).put(0x1200, {5, 10, 15});
  return tune;
}

TEST(KorvenPrecise, HeaderAndExactFramesAtEveryRate) {
  struct Case {
    std::vector<std::string> options;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t frames;
  };
  const Case cases[] = {
      {{"-t2"}, 1, 48000, 16, 96000},
      {{"-s", "-t1"}, 2, 48000, 16, 48000},
      {{"-st", "-t0"}, 2, 48000, 16, 48000},  // -t0: one buffer of one second
      {{"--rate=8000", "-t3"}, 1, 8000, 16, 24000},
      {{"--rate=192000", "-s", "-t1"}, 2, 192000, 16, 192000},
      {{"--rate=22051", "-s", "-t2"}, 2, 22051, 16, 44102},  // whole seconds in stereo too
      // -f gives the rate when --rate does not, after its clamp.
      {{"-f22050", "-t1"}, 1, 22050, 16, 22050},
      {{"-f50000", "-t1"}, 1, 44100, 16, 44100},
      {{"-f22050", "--rate=96000", "-t1"}, 1, 96000, 16, 96000},
      // Exact times, rounded to the nearest frame at the rate.
      {{"--time=1.5"}, 1, 48000, 16, 72000},
      {{"--rate=96000", "--time=2.25", "-s"}, 2, 96000, 16, 216000},
      {{"--rate=44100", "--time=0.001", "-s"}, 2, 44100, 16, 44},  // 44.1
      {{"--rate=8500", "--time=0.001"}, 1, 8500, 16, 9},           // 8.5 rounds up
      {{"--time=0"}, 1, 48000, 16, 0},
      {{"-t5", "--time=0.5"}, 1, 48000, 16, 24000},  // the later one counts
      {{"--time=0.5", "-t1"}, 1, 48000, 16, 48000},
      // 8-bit samples, an odd number of them too.
      {{"--bits=8", "--rate=11025", "-t1"}, 1, 11025, 8, 11025},
      {{"--bits=8", "-s", "--rate=8001", "--time=1"}, 2, 8001, 8, 8001},
      {{"--bits=8", "--rate=8001", "--time=1"}, 1, 8001, 8, 8001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    TemporaryFolder folder;
    folder.write("tune.sid", fixtures::sounding_tune().bytes());
    const process::Captured run = korven(
        folder, joined({folder.path("tune.sid"), "--precise", folder.path("o.wav")}, c.options));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const uint32_t block = c.channels * c.bits / 8u;
    const uint32_t data = c.frames * block;
    const Bytes file = folder.read("o.wav");
    ASSERT_EQ(file.size(), 44u + data + 75u);
    const WavHeaderFields h = header_of(file);
    EXPECT_EQ(h.riff, "RIFF");
    EXPECT_EQ(h.riff_size, file.size() - 8);
    EXPECT_EQ(h.wave, "WAVE");
    EXPECT_EQ(h.fmt, "fmt ");
    EXPECT_EQ(h.fmt_size, 16u);
    EXPECT_EQ(h.format, 1);  // PCM
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.rate, c.rate);
    EXPECT_EQ(h.byte_rate, c.rate * block);
    EXPECT_EQ(h.block_align, block);
    EXPECT_EQ(h.bits, c.bits);
    EXPECT_EQ(h.data, "data");
    EXPECT_EQ(h.data_size, data);
    EXPECT_EQ(std::string(file.end() - 75, file.end() - 71), "LIST");
    // The report names the rate and the renderer.
    std::string report_lines = kMarker;
    report_lines += " Frequency    : " + std::to_string(c.rate) + " Hz\n";
    report_lines += kMarker;
    report_lines += " Renderer     : precise, " + std::to_string(c.bits) + "-bit\n";
    EXPECT_NE(run.out.find(report_lines), std::string::npos) << run.out;
    if (c.frames < 4000) continue;
    if (c.bits == 16) {
      EXPECT_GT(peak16(fixtures::wav_samples16(file)), 2000) << "the sawtooth sounds";
    } else {
      EXPECT_GT(fixtures::peak(fixtures::wav_samples(file)), 8) << "the sawtooth sounds";
    }
  }
}

TEST(KorvenPrecise, EightBitSamplesAreTheSixteenBitOnesMadeUnsigned) {
  for (const char* stereo : {"-t1", "-s"}) {
    SCOPED_TRACE(stereo);
    TemporaryFolder folder;
    folder.write("tune.sid", fixtures::sounding_tune().bytes());
    const std::vector<std::string> common = {folder.path("tune.sid"), "--precise", "-t1", stereo};
    ASSERT_EQ(korven(folder, joined(common, {folder.path("16.wav")})).status, 0);
    ASSERT_EQ(korven(folder, joined(common, {"--bits=8", folder.path("8.wav")})).status, 0);
    const std::vector<int16_t> wide = fixtures::wav_samples16(folder.read("16.wav"));
    const Bytes narrow = fixtures::wav_samples(folder.read("8.wav"));
    ASSERT_EQ(narrow.size(), wide.size());
    ASSERT_FALSE(narrow.empty());
    // The same sound a step of 256 coarser, silence at 128: each 8-bit
    // sample within the triangular dither's step, half a step of rounding
    // (and the 16-bit rounding) of s / 256 + 128.
    double largest_error = 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < wide.size(); ++i) {
      largest_error = std::max(largest_error, std::abs(narrow[i] - 128.0 - wide[i] / 256.0));
      sum += narrow[i];
    }
    EXPECT_LE(largest_error, 1.5 + 1.0 / 256);
    EXPECT_NEAR(sum / static_cast<double>(narrow.size()), 128.0, 1.0);
    EXPECT_LT(*std::min_element(narrow.begin(), narrow.end()), 128 - 8);
    EXPECT_GT(*std::max_element(narrow.begin(), narrow.end()), 128 + 8);
  }
}

TEST(KorvenPrecise, StandardOutputGivesTheFileByteForByte) {
  struct Case {
    std::vector<std::string> options;
    uint32_t data_size;
  };
  const Case cases[] = {
      // 3 s of 48000 Hz stereo 16-bit: 576,000 bytes, far more than a pipe
      // holds.
      {{"-s", "-t3"}, 576000},
      {{"--bits=8", "--rate=8001", "--time=0.5"}, 4001},  // 4000.5 frames: 4001
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    TemporaryFolder folder;
    folder.write("tune.sid", filtered_tune().bytes());
    const std::vector<std::string> common = {folder.path("tune.sid"), "--precise"};
    ASSERT_EQ(korven(folder, joined(joined(common, c.options), {folder.path("file.wav")})).status,
              0);

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const std::string errors_path = folder.path("errors");
    const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t child = process::start(KORVEN_BINARY, joined(joined(common, c.options), {"-"}), -1,
                                       pipe_ends[1], errors);
    close(pipe_ends[1]);
    close(errors);
    const Bytes stream = process::read_all(pipe_ends[0]);
    close(pipe_ends[0]);
    ASSERT_EQ(process::wait(child), 0);
    const Bytes file = folder.read("file.wav");
    EXPECT_EQ(header_of(stream).data_size, c.data_size);
    EXPECT_EQ(stream.size(), 44u + c.data_size + 75u);
    EXPECT_TRUE(stream == file) << "the stream differs from the file";
    // The report goes to standard error, the chip line with it.
    const Bytes error_bytes = folder.read("errors");
    const std::string texts(error_bytes.begin(), error_bytes.end());
    EXPECT_NE(texts.find(kMarker + " SID chips    : 6581 at $D400, PAL clock\n"), std::string::npos)
        << texts;
    EXPECT_EQ(texts.find("ERROR"), std::string::npos) << texts;
  }
}

TEST(KorvenPrecise, PythonsWaveReadsFilesAndStreams) {
  const std::string python = PYTHON3_PROGRAM;
  if (python.empty()) GTEST_SKIP() << "python3 not found";
  struct Case {
    std::vector<std::string> options;
    std::string seen;  ///< channels, sample width, rate, frames, bytes read
  };
  const Case cases[] = {
      {{"-s", "--time=1.25"}, "2 2 48000 60000 240000\n"},
      {{"--rate=44100", "-t2"}, "1 2 44100 88200 176400\n"},
      {{"--bits=8", "-st", "--rate=8000", "-t1"}, "2 1 8000 8000 16000\n"},
  };
  const std::string reader =
      "' -c 'import sys, wave\n"
      "w = wave.open(sys.argv[1] if len(sys.argv) > 1 else sys.stdin.buffer)\n"
      "frames = w.readframes(w.getnframes())\n"
      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
      "len(frames))'";
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    TemporaryFolder folder;
    folder.write("tune.sid", fixtures::sounding_tune().bytes());
    std::string options;
    for (const std::string& o : c.options) options += " " + o;
    const std::string korven_command = "'" + std::string(KORVEN_BINARY) + "' '" +
                                       folder.path("tune.sid") + "' --precise --quiet" + options;
    // Through a pipe, which the reader cannot seek in.
    const std::string streamed =
        concat({korven_command, " - | '", python, reader, " > '", folder.path("streamed"), "'"});
    ASSERT_EQ(std::system(streamed.c_str()), 0) << streamed;
    const Bytes streamed_text = folder.read("streamed");
    EXPECT_EQ(std::string(streamed_text.begin(), streamed_text.end()), c.seen);
    // And from the file.
    const std::string from_file =
        concat({korven_command, " '", folder.path("o.wav"), "' && '", python, reader, " '",
                folder.path("o.wav"), "' > '", folder.path("read"), "'"});
    ASSERT_EQ(std::system(from_file.c_str()), 0) << from_file;
    const Bytes read_text = folder.read("read");
    EXPECT_EQ(std::string(read_text.begin(), read_text.end()), c.seen);
  }
}

TEST(KorvenPrecise, StemsAreTheRunsWithTheOtherVoicesMuted) {
  // The demo tune plays all four voices, the sample voice among them.
  struct Case {
    std::vector<std::string> options;
    uint32_t frame_bytes;
    uint32_t frames;
  };
  const Case cases[] = {
      {{"-t6", "--rate=8000"}, 2, 48000},
      {{"-s", "--time=6.3"}, 4, 302400},
      {{"--bits=8", "-st", "--rate=11025", "-t6"}, 2, 66150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    TemporaryFolder folder;
    std::filesystem::copy_file(std::string(KORVEN_SOURCE_DIR) + "/examples/demo.sid",
                               folder.path("demo.sid"));
    const std::vector<std::string> common =
        joined({folder.path("demo.sid"), "--precise"}, c.options);
    const process::Captured run = korven(folder, joined(common, {"--stems", folder.path("s.wav")}));
    ASSERT_EQ(run.status, 0) << run.err;
    for (int voice = 1; voice <= 4; ++voice) {
      SCOPED_TRACE(voice);
      std::string others;
      for (int v = 1; v <= 4; ++v) {
        if (v != voice) others += std::to_string(v);
      }
      ASSERT_EQ(korven(folder, joined(common, {"-m" + others, folder.path("muted.wav")})).status,
                0);
      const Bytes stem = folder.read("s-voice" + std::to_string(voice) + ".wav");
      ASSERT_EQ(stem.size(), 44u + c.frames * c.frame_bytes + 75u);
      EXPECT_EQ(header_of(stem).data_size, c.frames * c.frame_bytes);
      EXPECT_TRUE(stem == folder.read("muted.wav")) << "the stem differs from the muted run";
      if (c.options.front() == "--bits=8") {
        EXPECT_GT(fixtures::peak(fixtures::wav_samples(stem)), 2) << "the voice plays";
      } else {
        EXPECT_GT(peak16(fixtures::wav_samples16(stem)), 500) << "the voice plays";
      }
    }
  }

  // A voice muted with -m has no stem.
  TemporaryFolder folder;
  std::filesystem::copy_file(std::string(KORVEN_SOURCE_DIR) + "/examples/demo.sid",
                             folder.path("demo.sid"));
  const process::Captured run = korven(
      folder, {folder.path("demo.sid"), "--precise", "--stems", "-m24", "-t1", folder.path("x")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"demo.sid", "x-voice1.wav", "x-voice3.wav"}));
  EXPECT_EQ(folder.read("x-voice1.wav").size(), 44u + 96000u + 75u);
}

TEST(KorvenPrecise, EverySongOfAllSongsIsItsOwnRun) {
  TemporaryFolder folder;
  folder.write("tune.sid", three_song_tune().bytes());
  const process::Captured run =
      korven(folder, {folder.path("tune.sid"), "--precise", "--all-songs", "-s", "-t1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"tune-01.wav", "tune-02.wav", "tune-03.wav", "tune.sid"}));
  std::vector<int> peaks;
  for (int song = 1; song <= 3; ++song) {
    SCOPED_TRACE(song);
    const std::string name = "tune-0" + std::to_string(song) + ".wav";
    ASSERT_EQ(korven(folder, {folder.path("tune.sid"), "--precise", "-s", "-t1",
                              "-o" + std::to_string(song), folder.path("single.wav")})
                  .status,
              0);
    const Bytes file = folder.read(name);
    EXPECT_EQ(file.size(), 44u + 192000u + 75u);
    EXPECT_TRUE(file == folder.read("single.wav")) << "differs from the run of -o" << song;
    peaks.push_back(peak16(fixtures::wav_samples16(file)));
  }
  // Volumes 5, 10 and 15: louder song by song.
  EXPECT_LT(peaks[0], peaks[1]);
  EXPECT_LT(peaks[1], peaks[2]);
}

TEST(KorvenPrecise, FadeFallsToSilenceOnSixteenBitFrames) {
  struct Case {
    std::vector<std::string> options;
    uint32_t frames;
    uint32_t fade_frames;
    uint32_t channels;
  };
  const Case cases[] = {
      {{"--rate=8000", "-t2", "--fade=0.5"}, 16000, 4000, 1},
      {{"--rate=8000", "-s", "--time=1.5", "--fade=1"}, 12000, 8000, 2},
      {{"--rate=8000", "-t1", "--fade=5"}, 8000, 8000, 1},  // longer than the song
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    TemporaryFolder folder;
    folder.write("tune.sid", fixtures::sounding_tune().bytes());
    const std::vector<std::string> common = {folder.path("tune.sid"), "--precise"};
    ASSERT_EQ(korven(folder, joined(joined(common, c.options), {folder.path("faded.wav")})).status,
              0);
    const std::vector<std::string> plain_options(c.options.begin(), c.options.end() - 1);
    ASSERT_EQ(
        korven(folder, joined(joined(common, plain_options), {folder.path("plain.wav")})).status,
        0);
    const std::vector<int16_t> faded = fixtures::wav_samples16(folder.read("faded.wav"));
    const std::vector<int16_t> plain = fixtures::wav_samples16(folder.read("plain.wav"));
    ASSERT_EQ(faded.size(), size_t{c.frames} * c.channels);
    ASSERT_EQ(plain.size(), faded.size());
    // Frame T-1-r of the fade has the gain r/n: the sample times r/n,
    // rounded towards silence (0); the frames before it are as they were.
    for (uint32_t frame = 0; frame < c.frames; ++frame) {
      for (uint32_t channel = 0; channel < c.channels; ++channel) {
        const size_t i = size_t{frame} * c.channels + channel;
        int64_t expected = plain[i];
        if (frame >= c.frames - c.fade_frames) {
          const int64_t r = c.frames - 1 - frame;
          expected = expected * r / c.fade_frames;  // / truncates towards 0
        }
        ASSERT_EQ(faded[i], expected) << "frame " << frame << " channel " << channel;
      }
    }
    EXPECT_GT(peak16(plain), 2000);
  }
}

TEST(KorvenPrecise, TagsPrecedeSixteenBitAndOddEightBitData) {
  TemporaryFolder folder;
  PsidImage tune = fixtures::sounding_tune();
  tune.name = "Tagged";
  tune.author = "Someone";
  tune.copyright = "2024 Nobody";
  folder.write("tune.sid", tune.bytes());
  struct Case {
    std::vector<std::string> options;
    uint32_t data_size;
    uint16_t bits;
  };
  const Case cases[] = {
      {{"--rate=8000", "-s", "-t1"}, 32000, 16},
      {{"--bits=8", "--rate=8001", "-t1"}, 8001, 8},  // odd: a pad byte before the chunk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    ASSERT_EQ(korven(folder,
                     joined({folder.path("tune.sid"), "--precise", "--tags", folder.path("t.wav")},
                            c.options))
                  .status,
              0);
    const Bytes file = folder.read("t.wav");
    const WavHeaderFields h = header_of(file);
    EXPECT_EQ(h.bits, c.bits);
    EXPECT_EQ(h.riff_size + 8, file.size());
    EXPECT_EQ(file.size() % 2, 0u);
    // The tags come before the samples, which end the file (with the pad
    // byte after odd data).
    const std::vector<fixtures::RiffChunk> chunks = fixtures::riff_chunks(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].id, "fmt ");
    EXPECT_EQ(chunks[1].id, "LIST");
    EXPECT_EQ(chunks[2].id, "data");
    EXPECT_EQ(chunks[2].size, c.data_size);
    EXPECT_EQ(chunks[2].offset + 8 + c.data_size + c.data_size % 2, file.size());
    if (c.data_size % 2 != 0) {
      EXPECT_EQ(file.back(), 0) << "the pad byte";
    }
    const std::string chunk(file.begin() + static_cast<std::ptrdiff_t>(chunks[1].offset),
                            file.begin() + static_cast<std::ptrdiff_t>(chunks[2].offset));
    for (const char* text : {"Tagged", "Someone", "2024 Nobody"}) {
      EXPECT_NE(chunk.find(text), std::string::npos) << text;
    }
  }
}

TEST(KorvenPrecise, OptionsReachTheRenderer) {
  // Each pair of runs of the filtered tune (flags 0: a 6581, PAL): the same
  // file where an option only repeats what the tune gives, a different one
  // where it changes clock, model, curve, filter, voices or stereo.
  struct Case {
    std::vector<std::string> first;
    std::vector<std::string> second;
    bool same;
  };
  const Case cases[] = {
      {{}, {"--pal"}, true},
      {{}, {"--model=6581"}, true},
      {{}, {"--filter-curve=0.5"}, true},
      {{}, {"--rate=48000", "--bits=16"}, true},
      {{"-s"}, {"-st"}, true},
      {{"-n", "--pal"}, {}, true},
      {{}, {"-n"}, false},
      {{}, {"--model=8580"}, false},
      {{}, {"--filter-curve=0"}, false},
      {{}, {"--filter-curve=1"}, false},
      {{}, {"--no-filter"}, false},
      {{}, {"-m1"}, false},
      {{"-m2"}, {"-m3"}, true},  // voices 2 and 3 are silent anyway
  };
  TemporaryFolder folder;
  folder.write("tune.sid", filtered_tune().bytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.first) + " / " + shown(c.second));
    const std::vector<std::string> common = {folder.path("tune.sid"), "--precise", "-t1"};
    ASSERT_EQ(korven(folder, joined(joined(common, c.first), {folder.path("a.wav")})).status, 0);
    ASSERT_EQ(korven(folder, joined(joined(common, c.second), {folder.path("b.wav")})).status, 0);
    const Bytes a = folder.read("a.wav");
    const Bytes b = folder.read("b.wav");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a == b, c.same);
  }
  // With the filter on, a 6581 at the low end of its curve lets less of the
  // sawtooth through than the unfiltered voice.
  const std::vector<std::string> common = {folder.path("tune.sid"), "--precise", "-t1"};
  ASSERT_EQ(korven(folder, joined(common, {"--filter-curve=0", folder.path("low.wav")})).status, 0);
  ASSERT_EQ(korven(folder, joined(common, {"--no-filter", folder.path("open.wav")})).status, 0);
  auto energy = [](const std::vector<int16_t>& samples) {
    double sum = 0.0;
    for (const int16_t s : samples) sum += static_cast<double>(s) * s;
    return sum;
  };
  EXPECT_LT(energy(fixtures::wav_samples16(folder.read("low.wav"))),
            0.5 * energy(fixtures::wav_samples16(folder.read("open.wav"))));
}

/// A PSID image of `version` with `flags` and the second and third SID
/// address bytes.
PsidImage machine_tune(uint16_t version, uint16_t flags, uint8_t second, uint8_t third) {
  PsidImage tune = fixtures::sounding_tune();
  tune.version = version;
  tune.flags = flags;
  tune.second_sid_address = second;
  tune.third_sid_address = third;
  return tune;
}

TEST(KorvenPrecise, TheChipLineNamesModelsAddressesClockAndFilter) {
  // Flags: clock in bits 2-3 (1 PAL, 2 NTSC, 3 both), models in bits 4-5,
  // 6-7 and 8-9 (1 6581, 2 8580, 3 both).
  struct Case {
    const char* name;
    PsidImage tune;
    std::vector<std::string> options;
    std::string chips;  ///< the line after "SID chips    : "
  };
  const Case cases[] = {
      {"nothing flagged", machine_tune(2, 0x0000, 0, 0), {}, "6581 at $D400, PAL clock"},
      {"PAL", machine_tune(2, 0x0004, 0, 0), {}, "6581 at $D400, PAL clock"},
      {"NTSC", machine_tune(2, 0x0008, 0, 0), {}, "6581 at $D400, NTSC clock"},
      {"PAL and NTSC", machine_tune(2, 0x000C, 0, 0), {}, "6581 at $D400, PAL clock"},
      {"-n on a PAL tune", machine_tune(2, 0x0004, 0, 0), {"-n"}, "6581 at $D400, NTSC clock"},
      {"--pal on an NTSC tune",
       machine_tune(2, 0x0008, 0, 0),
       {"--pal"},
       "6581 at $D400, PAL clock"},
      {"--pal, then -n", machine_tune(2, 0, 0, 0), {"--pal", "-n"}, "6581 at $D400, NTSC clock"},
      {"-n, then --pal", machine_tune(2, 0, 0, 0), {"-n", "--pal"}, "6581 at $D400, PAL clock"},
      {"6581", machine_tune(2, 0x0010, 0, 0), {}, "6581 at $D400, PAL clock"},
      {"8580", machine_tune(2, 0x0020, 0, 0), {}, "8580 at $D400, PAL clock"},
      {"6581 and 8580", machine_tune(2, 0x0030, 0, 0), {}, "6581 at $D400, PAL clock"},
      {"--model=6581 on an 8580 tune",
       machine_tune(2, 0x0020, 0, 0),
       {"--model=6581"},
       "6581 at $D400, PAL clock"},
      {"--model=8580", machine_tune(2, 0, 0, 0), {"--model=8580"}, "8580 at $D400, PAL clock"},
      {"no filter",
       machine_tune(2, 0x0028, 0, 0),
       {"--no-filter"},
       "8580 at $D400, NTSC clock, no filter"},
      // Further chips: PSID 3 names a second, PSID 4 a third; only even
      // bytes $42-$7E and $E0-$FE are addresses ($Dxy0); a chip whose model
      // bits say nothing has the first chip's model.
      {"version 2 names no second chip",
       machine_tune(2, 0x0020, 0x42, 0x44),
       {},
       "8580 at $D400, PAL clock"},
      {"second chip",
       machine_tune(3, 0x0020, 0x42, 0),
       {},
       "8580 at $D400, 8580 at $D420, PAL clock"},
      {"second chip of its own model",
       machine_tune(3, 0x0090, 0x50, 0),
       {},
       "6581 at $D400, 8580 at $D500, PAL clock"},
      {"version 3 names no third chip",
       machine_tune(3, 0, 0x42, 0x44),
       {},
       "6581 at $D400, 6581 at $D420, PAL clock"},
      {"three chips",
       machine_tune(4, 0x0060, 0x42, 0xE0),
       {},
       "8580 at $D400, 6581 at $D420, 8580 at $DE00, PAL clock"},
      {"three chips of one forced model",
       machine_tune(4, 0x0260, 0x7E, 0xFE),
       {"--model=6581"},
       "6581 at $D400, 6581 at $D7E0, 6581 at $DFE0, PAL clock"},
      {"odd address", machine_tune(3, 0, 0x43, 0), {}, "6581 at $D400, PAL clock"},
      {"$D400 itself", machine_tune(3, 0, 0x40, 0), {}, "6581 at $D400, PAL clock"},
      {"beyond $D7E0", machine_tune(3, 0, 0x80, 0), {}, "6581 at $D400, PAL clock"},
      {"twice the same address",
       machine_tune(4, 0, 0x42, 0x42),
       {},
       "6581 at $D400, 6581 at $D420, PAL clock"},
      {"only a third address",
       machine_tune(4, 0, 0x41, 0x44),
       {},
       "6581 at $D400, 6581 at $D440, PAL clock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    folder.write("tune.sid", c.tune.bytes());
    const process::Captured run = korven(
        folder, joined({folder.path("tune.sid"), "--precise", "--time=0.1", folder.path("o.wav")},
                       c.options));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string line = kMarker + " SID chips    : " + c.chips + "\n";
    const size_t at = run.out.find(line);
    EXPECT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(kMarker + " SID chips"), at) << "one chip line";
    // After the renderer line.
    EXPECT_LT(run.out.find(kMarker + " Renderer     : precise"), at);
  }
  // The designed run has no chip line.
  TemporaryFolder folder;
  folder.write("tune.sid", machine_tune(3, 0x0020, 0x42, 0).bytes());
  const process::Captured designed = korven(folder, {folder.path("tune.sid"), "--time=0.1"});
  ASSERT_EQ(designed.status, 0);
  EXPECT_EQ(designed.out.find("SID chips"), std::string::npos) << designed.out;
}

TEST(KorvenPrecise, MinusNHasNoNtscNoteWithPrecise) {
  const std::string beware = "BEWARE, resulting in false replaying speed";
  struct Case {
    std::vector<std::string> options;
    bool note;
  };
  const Case cases[] = {
      {{"--precise", "-n"}, false},
      {{"-n", "--precise"}, false},
      {{"-n"}, true},
      {{"-n", "--", "--precise"}, true},  // there the output name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    TemporaryFolder folder;
    folder.write("tune.sid", fixtures::sounding_tune().bytes());
    // Run in the folder: a relative output name lands there.
    const process::Captured run =
        korven_in_folder(folder, joined({folder.path("tune.sid"), "-t1"}, c.options));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find(beware) != std::string::npos, c.note) << run.err;
    EXPECT_EQ(run.out.find(beware), std::string::npos) << "the note is a diagnostic";
  }
  // After "--", "--precise" named the designed run's 8-bit file.
  TemporaryFolder folder;
  folder.write("tune.sid", fixtures::sounding_tune().bytes());
  ASSERT_EQ(korven_in_folder(folder, {folder.path("tune.sid"), "-t1", "--", "--precise"}).status,
            0);
  const WavHeaderFields h = header_of(folder.read("--precise"));
  EXPECT_EQ(h.bits, 8);
  EXPECT_EQ(h.rate, 22050u);
}

TEST(KorvenPrecise, PlayTimesBeyond4GiBAreCappedBeforeTheRunStarts) {
  // 4 GiB - 1 less 119 bytes leave 4,294,967,176 sample bytes: 5592 s of
  // 192000 Hz stereo 16-bit (768,000 bytes a second), 22369 s of 48000 Hz
  // stereo 16-bit (192,000). The note comes before the first frame; the
  // run is ended there.
  struct Case {
    std::vector<std::string> options;
    unsigned seconds;
  };
  const Case cases[] = {
      {{"--rate=192000", "-s", "-t65535"}, 5592},
      {{"--rate=192000", "-st", "--time=2:00:00"}, 5592},
      {{"-s", "-t65535"}, 22369},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    TemporaryFolder folder;
    folder.write("tune.sid", fixtures::sounding_tune().bytes());
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = process::start(
        KORVEN_BINARY, joined({folder.path("tune.sid"), "--precise", "--quiet", "-"}, c.options),
        -1, -1, pipe_ends[1]);
    close(pipe_ends[1]);
    std::string errors;
    char byte = 0;
    // A run without the note would go on for hours: 20 s is the limit.
    pollfd readable{pipe_ends[0], POLLIN, 0};
    while (errors.find('\n') == std::string::npos && ::poll(&readable, 1, 20000) == 1 &&
           ::read(pipe_ends[0], &byte, 1) == 1) {
      errors += byte;
    }
    kill(child, SIGKILL);
    process::wait(child);
    close(pipe_ends[0]);
    EXPECT_EQ(errors, kMarker + " NOTE - play time reduced to " + std::to_string(c.seconds) +
                          " seconds (WAV size limit) !\r\n");
  }
}

TEST(KorvenPrecise, RefusalsEndWithStatus255AndNoFile) {
  struct Case {
    std::vector<std::string> options;
    std::string note;  ///< between "NOTE - " and " !"
  };
  const Case cases[] = {
      {{"--precise", "--rate=7999"}, "invalid value '7999' of option --rate (8000 to 192000)"},
      {{"--precise", "--rate=192001"}, "invalid value '192001' of option --rate (8000 to 192000)"},
      {{"--precise", "--bits=24"}, "invalid value '24' of option --bits (16 or 8)"},
      {{"--precise", "--model=6582"}, "invalid value '6582' of option --model (6581 or 8580)"},
      {{"--precise", "--filter-curve=1.5"},
       "invalid value '1.5' of option --filter-curve (0.0 to 1.0)"},
      {{"--rate=48000"}, "option --rate needs --precise"},
      {{"--bits=8"}, "option --bits needs --precise"},
      {{"--pal"}, "option --pal needs --precise"},
      {{"--model=8580"}, "option --model needs --precise"},
      {{"--filter-curve=0.5"}, "option --filter-curve needs --precise"},
      {{"--no-filter"}, "option --no-filter needs --precise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    TemporaryFolder folder;
    folder.write("tune.sid", fixtures::sounding_tune().bytes());
    const process::Captured run =
        korven(folder, joined({folder.path("tune.sid"), "-t1", folder.path("o.wav")}, c.options));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, kMarker + " NOTE - " + c.note + " !\n");
    EXPECT_NE(run.out.find(kMarker + " Syntax: korven"), std::string::npos) << run.out;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"tune.sid"});
  }
}

// -f gives the rate when --rate does not, but -f takes 4000..7999 Hz, below
// the precise renderer's range. Such a rate is refused as --rate=7999 is
// (status 255, the syntax, no file).
TEST(KorvenPrecise, RatesBelow8000FromMinusFAreRefused) {
  for (const char* option : {"-f4000", "-f7999"}) {
    SCOPED_TRACE(option);
    TemporaryFolder folder;
    folder.write("tune.sid", fixtures::sounding_tune().bytes());
    const process::Captured run =
        korven(folder, {folder.path("tune.sid"), "--precise", option, "-t1", folder.path("o.wav")});
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_NE(run.out.find(kMarker + " Syntax: korven"), std::string::npos) << run.out;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"tune.sid"});
  }
}

}  // namespace

}  // namespace converter
