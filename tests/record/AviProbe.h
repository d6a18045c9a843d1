#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// What Debian's ffprobe makes of an AVI file: its packets counted (empty frames are not packets
// to it), the stream's codec tag, rate and duration, and every warning it prints. The host builds
// run it; `available` is false where there is no ffprobe.
struct AviProbe {
  static bool Available() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

  static std::string WriteTemporary(const std::vector<uint8_t>& bytes, const std::string& name) {
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return {};
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }

  explicit AviProbe(const std::string& path) {
    const std::string command =
        "ffprobe -v warning -count_packets -show_entries "
        "stream=nb_read_packets,codec_tag_string,r_frame_rate,duration -of default=nw=1 '" +
        path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (Take(text, "nb_read_packets=", &packets) || Take(text, "codec_tag_string=", &tag) ||
          Take(text, "r_frame_rate=", &rate) || Take(text, "duration=", &duration)) {
        continue;
      }
      warnings += text + "\n";
    }
    pclose(pipe);
  }

  std::string packets, tag, rate, duration, warnings;

 private:
  static bool Take(const std::string& text, const std::string& key, std::string* value) {
    if (text.compare(0, key.size(), key) != 0) return false;
    *value = text.substr(key.size());
    return true;
  }
};
