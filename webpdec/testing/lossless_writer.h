// A test-only encoder of the lossless format: a least-significant-bit-first
// bit writer (also the builder of hand-made streams), canonical prefix codes
// limited to 15 bits, simple codes for one or two symbols, code-length codes
// with runs, the four forward transforms, a meta image, a colour cache and
// hash-chain backward references; streams padded as the reader needs.

#ifndef WEBPDEC_TESTING_LOSSLESS_WRITER_H_
#define WEBPDEC_TESTING_LOSSLESS_WRITER_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <queue>
#include <vector>

#include "webpdec/testing/riff_writer.h"
#include "webpdec/vp8l_decoder.h"

namespace webpdec::testing {

class LosslessBitWriter {
 public:
  void Put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) PutBit(static_cast<uint32_t>((uint64_t{value} >> i) & 1));
  }
  void PutBit(uint32_t bit) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>((bit & 1) << (bits_ % 8));
    ++bits_;
  }
  // A canonical code, most significant bit first.
  void PutCode(uint32_t code, int length) {
    for (int b = length - 1; b >= 0; --b) PutBit((code >> b) & 1);
  }
  const Bytes& bytes() const { return bytes_; }
  size_t bits() const { return bits_; }

 private:
  Bytes bytes_;
  size_t bits_ = 0;
};

// Code lengths of at most |limit| bits for |counts|; a single used symbol
// gets length 1.
inline std::vector<int32_t> LosslessCodeLengths(std::vector<uint32_t> counts, int limit) {
  const int n = static_cast<int>(counts.size());
  std::vector<int32_t> lengths(n, 0);
  for (uint32_t floor = 1;; floor *= 2) {
    struct Node {
      uint64_t weight;
      int left, right;
    };
    std::vector<Node> nodes;
    using Entry = std::pair<uint64_t, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    for (int s = 0; s < n; ++s) {
      if (counts[s] == 0) continue;
      nodes.push_back({std::max<uint64_t>(counts[s], floor), -1, s});
      heap.push({nodes.back().weight, static_cast<int>(nodes.size()) - 1});
    }
    std::fill(lengths.begin(), lengths.end(), 0);
    if (nodes.empty()) return lengths;
    if (nodes.size() == 1) {
      lengths[nodes[0].right] = 1;
      return lengths;
    }
    while (heap.size() > 1) {
      const Entry a = heap.top();
      heap.pop();
      const Entry b = heap.top();
      heap.pop();
      nodes.push_back({a.first + b.first, a.second, b.second});
      heap.push({nodes.back().weight, static_cast<int>(nodes.size()) - 1});
    }
    int longest = 0;
    std::vector<std::pair<int, int>> stack = {{heap.top().second, 0}};
    while (!stack.empty()) {
      const auto [i, depth] = stack.back();
      stack.pop_back();
      if (nodes[i].left < 0) {
        lengths[nodes[i].right] = depth;
        longest = std::max(longest, depth);
      } else {
        stack.push_back({nodes[i].left, depth + 1});
        stack.push_back({nodes[i].right, depth + 1});
      }
    }
    if (longest <= limit) return lengths;
  }
}

// Canonical codes of |lengths| (as the decoder assigns them).
inline std::vector<uint32_t> LosslessCanonicalCodes(const std::vector<int32_t>& lengths) {
  int per_length[16] = {};
  for (int32_t l : lengths) per_length[l] += l > 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int len = 1; len < 16; ++len) {
    code = (code + per_length[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] > 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// One prefix code: how each symbol is written.
struct LosslessCode {
  std::vector<int32_t> lengths;  // bits written per symbol
  std::vector<uint32_t> codes;
  void Put(LosslessBitWriter* w, int symbol) const { w->PutCode(codes[symbol], lengths[symbol]); }
};

inline void LosslessPutPrefixValue(uint32_t value, int* symbol, int* extra_bits, uint32_t* extra) {
  const uint32_t d = value - 1;
  if (d < 4) {
    *symbol = static_cast<int>(d);
    *extra_bits = 0;
    *extra = 0;
    return;
  }
  int hb = 31;
  while (!((d >> hb) & 1)) --hb;
  const int second = (d >> (hb - 1)) & 1;
  *extra_bits = hb - 1;
  *symbol = 2 * hb + second;
  *extra = d & ((1u << *extra_bits) - 1);
}

struct LosslessOptions {
  std::vector<int> transforms;  // kinds in stream order
  int predictor_bits = 2;
  int cross_colour_bits = 2;
  int cache_bits = -1;  // -1: no cache flag
  int meta_bits = -1;   // -1: no meta image
  bool refs = true;
  bool length_limit = true;  // the code-length count field when it saves symbols
  int signature = 100;
};

class LosslessWriter {
 public:
  explicit LosslessWriter(const LosslessOptions& o) : o_(o) {}

  // The "VP8L" payload of |argb| (w x h), padded as the reader needs: a
  // zero byte when the last field ends on a byte boundary (the reader
  // takes a field that ends in the window's last bit as the end of the
  // stream, and a picture whose pixels take no bits would then stop before
  // its first pixel), and at least 12 bytes, the 20 bytes after the RIFF
  // header that the container walk looks at.
  Bytes Encode(const std::vector<uint32_t>& argb, int w, int h) {
    w_ = LosslessBitWriter();
    w_.Put(static_cast<uint32_t>(o_.signature), 8);
    w_.Put(static_cast<uint32_t>(w - 1), 14);
    w_.Put(static_cast<uint32_t>(h - 1), 14);
    const int width = PlanTransforms(argb, w, h);
    for (const LosslessTransformPlan& t : plans_) {
      w_.Put(1, 1);
      w_.Put(static_cast<uint32_t>(t.kind), 2);
      if (t.kind == kVP8LPredictor || t.kind == kVP8LCrossColour) {
        w_.Put(static_cast<uint32_t>(t.bits), 4);
        Stream(t.data, TileCount(t.width, t.bits), TileCount(h, t.bits), -1, -1, true);
      } else if (t.kind == kVP8LColourIndexing) {
        const int n = static_cast<int>(t.data.size());
        w_.Put(static_cast<uint32_t>(n - 1), 8);
        std::vector<uint32_t> deltas(n);
        for (int i = 0; i < n; ++i) deltas[i] = i == 0 ? t.data[0] : Sub(t.data[i], t.data[i - 1]);
        Stream(deltas, n, 1, -1, -1, true);
      }
    }
    w_.Put(0, 1);
    Stream(Residuals(argb, w, h), width, h, o_.meta_bits, o_.cache_bits, o_.refs);
    Bytes out = w_.bytes();
    if (w_.bits() % 8 == 0) out.push_back(0);
    if (out.size() < 12) out.resize(12, 0);
    return out;
  }

  // A RIFF file around the payload.
  Bytes EncodeFile(const std::vector<uint32_t>& argb, int w, int h) {
    return Riff({Chunk("VP8L", Encode(argb, w, h))});
  }

  // One prefix code for |counts| into |w|, as the encoder writes it.
  LosslessCode WriteCodeTo(LosslessBitWriter* w, const std::vector<uint32_t>& counts) {
    std::swap(w_, *w);
    LosslessCode code = WriteCode(counts);
    std::swap(w_, *w);
    return code;
  }

 private:
  struct Token {
    int kind;  // 0 literal, 1 cache, 2 copy
    uint32_t argb;
    int cache_index;
    uint32_t length, dist_code;
    int group;
  };

  // One transform as written: its kind, tile bits (packing bits for the
  // palette), the width of the image it applies to, and its data: tile
  // modes, tile multipliers or the palette in ascending order.
  struct LosslessTransformPlan {
    int kind, bits, width;
    std::vector<uint32_t> data;
  };

  static bool PaletteFits(const std::vector<uint32_t>& img) {
    std::vector<uint32_t> c = img;
    std::sort(c.begin(), c.end());
    return std::unique(c.begin(), c.end()) - c.begin() <= 256;
  }

  static int TileCount(int size, int bits) { return (size + (1 << bits) - 1) >> bits; }

  static int ByteDiff(uint32_t a, uint32_t b, int s) {
    return static_cast<int8_t>(((a >> s) - (b >> s)) & 0xff);
  }

  static uint32_t Sub(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= (((a >> s) - (b >> s)) & 0xff) << s;
    return out;
  }

  // The prediction of pixel x of row y (|cur|) from the row above it (|top|).
  static uint32_t Prediction(const uint32_t* cur, const uint32_t* top, int w, int x, int y,
                             int mode) {
    if (y == 0) return x == 0 ? 0xff000000u : cur[x - 1];
    if (x == 0) return top[0];
    const uint32_t tr = x + 1 < w ? top[x + 1] : cur[0];
    return VP8LPredict(mode, cur[x - 1], top[x], tr, top[x - 1]);
  }

  // The cheapest mode of each tile, predicted from the rows of |img|.
  static std::vector<uint32_t> PredictorModes(const std::vector<uint32_t>& img, int w, int h,
                                              int bits) {
    const int tw = TileCount(w, bits), th = TileCount(h, bits);
    std::vector<uint32_t> modes(static_cast<size_t>(tw) * th);
    for (int ty = 0; ty < th; ++ty) {
      for (int tx = 0; tx < tw; ++tx) {
        int best = 0;
        int64_t best_cost = -1;
        for (int mode = 0; mode < 14; ++mode) {
          int64_t cost = 0;
          for (int y = ty << bits; y < std::min(h, (ty + 1) << bits); ++y) {
            const uint32_t* cur = &img[static_cast<size_t>(y) * w];
            for (int x = tx << bits; x < std::min(w, (tx + 1) << bits); ++x) {
              const uint32_t pr = Prediction(cur, y > 0 ? cur - w : nullptr, w, x, y, mode);
              for (int s = 0; s < 32; s += 8) cost += std::abs(ByteDiff(cur[x], pr, s));
            }
          }
          if (best_cost < 0 || cost < best_cost) best_cost = cost, best = mode;
        }
        modes[static_cast<size_t>(ty) * tw + tx] = 0xff000000u | static_cast<uint32_t>(best) << 8;
      }
    }
    return modes;
  }

  static uint32_t ForwardCrossColour(int g2r, int g2b, int r2b, uint32_t p) {
    const int g = static_cast<int8_t>((p >> 8) & 0xff);
    const int r = static_cast<int8_t>((p >> 16) & 0xff);
    const int new_r = static_cast<int>((p >> 16) & 0xff) - ((g2r * g) >> 5);
    const int new_b = static_cast<int>(p & 0xff) - ((g2b * g) >> 5) - ((r2b * r) >> 5);
    return (p & 0xff00ff00u) | (static_cast<uint32_t>(new_r & 0xff) << 16) |
           static_cast<uint32_t>(new_b & 0xff);
  }

  static uint32_t ForwardCrossColour(uint32_t tile, uint32_t p) {
    return ForwardCrossColour(static_cast<int8_t>(tile & 0xff),
                              static_cast<int8_t>((tile >> 8) & 0xff),
                              static_cast<int8_t>((tile >> 16) & 0xff), p);
  }

  // The multipliers of each tile that leave the least red and blue.
  static std::vector<uint32_t> CrossColourTiles(const std::vector<uint32_t>& img, int w, int h,
                                                int bits) {
    const int tw = TileCount(w, bits), th = TileCount(h, bits);
    std::vector<uint32_t> tiles(static_cast<size_t>(tw) * th);
    static constexpr int kCandidates[] = {0, -64, -32, -16, -8, 8, 16, 32, 64, 127, -128};
    for (int ty = 0; ty < th; ++ty) {
      for (int tx = 0; tx < tw; ++tx) {
        int m[3] = {0, 0, 0};
        for (int which = 0; which < 3; ++which) {
          int64_t best_cost = -1;
          int best = 0;
          for (int c : kCandidates) {
            int t[3] = {m[0], m[1], m[2]};
            t[which] = c;
            int64_t cost = 0;
            for (int y = ty << bits; y < std::min(h, (ty + 1) << bits); ++y) {
              for (int x = tx << bits; x < std::min(w, (tx + 1) << bits); ++x) {
                const uint32_t q =
                    ForwardCrossColour(t[0], t[1], t[2], img[static_cast<size_t>(y) * w + x]);
                cost += std::abs(static_cast<int8_t>((q >> 16) & 0xff)) +
                        std::abs(static_cast<int8_t>(q & 0xff));
              }
            }
            if (best_cost < 0 || cost < best_cost) best_cost = cost, best = c;
          }
          m[which] = best;
        }
        tiles[static_cast<size_t>(ty) * tw + tx] =
            0xff000000u | static_cast<uint32_t>(m[2] & 0xff) << 16 |
            static_cast<uint32_t>(m[1] & 0xff) << 8 | static_cast<uint32_t>(m[0] & 0xff);
      }
    }
    return tiles;
  }

  // Row y after transform |t|, from row y before it (|in|) and, for a
  // predictor, the row above as the decoder finds it (none on row 0).
  static std::vector<uint32_t> ForwardRow(const LosslessTransformPlan& t,
                                          const std::vector<uint32_t>& in, const uint32_t* top,
                                          int y) {
    const int w = t.width;
    std::vector<uint32_t> out = in;
    switch (t.kind) {
      case kVP8LPredictor: {
        const uint32_t* modes = &t.data[static_cast<size_t>(y >> t.bits) * TileCount(w, t.bits)];
        for (int x = 0; x < w; ++x) {
          const int mode = static_cast<int>((modes[x >> t.bits] >> 8) & 15);
          out[x] = Sub(in[x], Prediction(in.data(), top, w, x, y, mode));
        }
        break;
      }
      case kVP8LCrossColour: {
        const uint32_t* tiles = &t.data[static_cast<size_t>(y >> t.bits) * TileCount(w, t.bits)];
        for (int x = 0; x < w; ++x) out[x] = ForwardCrossColour(tiles[x >> t.bits], in[x]);
        break;
      }
      case kVP8LSubtractGreen:
        for (uint32_t& p : out) {
          const uint32_t g = (p >> 8) & 0xff;
          p = (p & 0xff00ff00u) | ((((p >> 16) - g) & 0xff) << 16) | ((p - g) & 0xff);
        }
        break;
      default: {
        const int per = 8 >> t.bits;
        out.assign(static_cast<size_t>(TileCount(w, t.bits)), 0xff000000u);
        for (int x = 0; x < w; ++x) {
          const auto index = std::lower_bound(t.data.begin(), t.data.end(), in[x]) - t.data.begin();
          out[x >> t.bits] |= static_cast<uint32_t>(index) << (8 + (x & ((1 << t.bits) - 1)) * per);
        }
        break;
      }
    }
    return out;
  }

  // Chooses each transform's data on the image as the transforms before it
  // leave it, every row predicted from the row above; the width of the
  // main stream. A palette is skipped above 256 colours, and after a
  // predictor when the list has more than one (the row the predictors
  // share changes the colours it would have to index).
  int PlanTransforms(const std::vector<uint32_t>& argb, int w, int h) {
    plans_.clear();
    const auto predictors = std::count(o_.transforms.begin(), o_.transforms.end(), kVP8LPredictor);
    std::vector<uint32_t> img = argb;
    int width = w;
    bool after_predictor = false;
    for (int kind : o_.transforms) {
      if (kind == kVP8LColourIndexing &&
          (!PaletteFits(img) || (after_predictor && predictors > 1))) {
        continue;
      }
      LosslessTransformPlan t{kind, 0, width, {}};
      if (kind == kVP8LPredictor) {
        t.bits = o_.predictor_bits;
        t.data = PredictorModes(img, width, h, t.bits);
      } else if (kind == kVP8LCrossColour) {
        t.bits = o_.cross_colour_bits;
        t.data = CrossColourTiles(img, width, h, t.bits);
      } else if (kind == kVP8LColourIndexing) {
        t.data = img;
        std::sort(t.data.begin(), t.data.end());
        t.data.erase(std::unique(t.data.begin(), t.data.end()), t.data.end());
        const size_t n = t.data.size();
        t.bits = n > 16 ? 0 : n > 4 ? 1 : n > 2 ? 2 : 3;
      }
      std::vector<uint32_t> next;
      for (int y = 0; y < h; ++y) {
        const auto row = img.begin() + static_cast<ptrdiff_t>(y) * width;
        const std::vector<uint32_t> out =
            ForwardRow(t, std::vector<uint32_t>(row, row + width),
                       y > 0 ? &img[static_cast<size_t>(y - 1) * width] : nullptr, y);
        next.insert(next.end(), out.begin(), out.end());
      }
      if (kind == kVP8LColourIndexing) width = TileCount(width, t.bits);
      img = std::move(next);
      after_predictor = after_predictor || kind == kVP8LPredictor;
      plans_.push_back(std::move(t));
    }
    return width;
  }

  // The main stream's pixels: the source through every transform, batch
  // by batch as the decoder undoes them. The predictors share the
  // decoder's one row above a batch: each leaves the last row of the batch
  // as it undid it there, for the predictors undone after it (the earlier
  // ones in the stream; nothing is left on the image's last batch), and
  // predicts the first row of a batch from what it finds there.
  std::vector<uint32_t> Residuals(const std::vector<uint32_t>& argb, int w, int h) const {
    const int n = static_cast<int>(plans_.size());
    std::vector<uint32_t> out, shared(static_cast<size_t>(w), 0);
    for (int first = 0; first < h; first += kVP8LBatchRows) {
      const int end = std::min(h, first + kVP8LBatchRows);
      const bool last = end == h;
      // Row y with the transforms before k applied, i.e. as the decoder
      // leaves it once it has undone transform k.
      std::map<std::pair<int, int>, std::vector<uint32_t>> rows;
      std::function<const std::vector<uint32_t>&(int, int)> row;
      // The shared row as the decoder finds it when it undoes transform k.
      auto shared_for = [&](int k) {
        std::vector<uint32_t> s = shared;
        for (int j = n - 1; j > k && !last; --j) {
          if (plans_[j].kind != kVP8LPredictor) continue;
          const std::vector<uint32_t>& r = row(j, end - 1);
          std::copy(r.begin(), r.end(), s.begin());
        }
        return s;
      };
      row = [&](int k, int y) -> const std::vector<uint32_t>& {
        const auto it = rows.find({k, y});
        if (it != rows.end()) return it->second;
        std::vector<uint32_t> r;
        if (k == 0) {
          r.assign(argb.begin() + static_cast<ptrdiff_t>(y) * w,
                   argb.begin() + static_cast<ptrdiff_t>(y + 1) * w);
        } else {
          const LosslessTransformPlan& t = plans_[k - 1];
          std::vector<uint32_t> above;
          const uint32_t* top = nullptr;
          if (t.kind == kVP8LPredictor && y > 0) {
            if (y == first) {
              above = shared_for(k - 1);
              top = above.data();
            } else {
              top = row(k - 1, y - 1).data();
            }
          }
          r = ForwardRow(t, row(k - 1, y), top, y);
        }
        return rows.emplace(std::make_pair(k, y), std::move(r)).first->second;
      };
      for (int y = first; y < end; ++y) {
        const std::vector<uint32_t>& r = row(n, y);
        out.insert(out.end(), r.begin(), r.end());
      }
      for (int j = n - 1; j >= 0 && !last; --j) {
        if (plans_[j].kind != kVP8LPredictor) continue;
        const std::vector<uint32_t>& r = row(j, end - 1);
        std::copy(r.begin(), r.end(), shared.begin());
      }
    }
    return out;
  }

  // The distance code of a pixel distance in an image |w| wide.
  static uint32_t DistanceCode(int w, int64_t dist) {
    for (uint32_t c = 1; c <= 120; ++c) {
      if (VP8LPlaneDistance(w, c) == dist) return c;
    }
    return static_cast<uint32_t>(dist + 120);
  }

  std::vector<Token> Tokens(const std::vector<uint32_t>& img, int w, int cache_bits, bool refs) {
    std::vector<Token> tokens;
    const int64_t total = static_cast<int64_t>(img.size());
    std::vector<uint32_t> cache(cache_bits > 0 ? size_t{1} << cache_bits : 0, 0);
    std::map<uint64_t, std::vector<int64_t>> chains;
    auto key = [&](int64_t i) { return uint64_t{img[i]} << 32 | img[i + 1]; };
    constexpr int64_t kMaxDistance = (int64_t{1} << 20) - 120;
    for (int64_t i = 0; i < total;) {
      uint32_t best_len = 0;
      int64_t best_dist = 0;
      if (refs && i + 1 < total) {
        std::vector<int64_t> candidates;
        if (i >= 1) candidates.push_back(i - 1);
        if (i >= w) candidates.push_back(i - w);
        auto it = chains.find(key(i));
        if (it != chains.end()) {
          const auto& chain = it->second;
          for (size_t k = chain.size(); k > 0 && chain.size() - k < 16; --k)
            candidates.push_back(chain[k - 1]);
        }
        for (int64_t c : candidates) {
          if (i - c > kMaxDistance) continue;
          uint32_t len = 0;
          while (len < 4096 && i + len < total && img[c + len] == img[i + len]) ++len;
          if (len > best_len) best_len = len, best_dist = i - c;
        }
      }
      uint32_t step = 1;
      if (best_len >= 3) {
        tokens.push_back({2, 0, 0, best_len, DistanceCode(w, best_dist), 0});
        step = best_len;
      } else if (!cache.empty() && cache[VP8LCacheIndex(img[i], cache_bits)] == img[i]) {
        tokens.push_back({1, 0, static_cast<int>(VP8LCacheIndex(img[i], cache_bits)), 0, 0, 0});
      } else {
        tokens.push_back({0, img[i], 0, 0, 0, 0});
      }
      for (uint32_t k = 0; k < step; ++k, ++i) {
        if (!cache.empty()) cache[VP8LCacheIndex(img[i], cache_bits)] = img[i];
        if (refs && i + 1 < total) chains[key(i)].push_back(i);
      }
    }
    return tokens;
  }

  struct Run {
    int symbol, bits;
    uint32_t extra;
  };

  static std::vector<Run> Runs(const std::vector<int32_t>& lengths, int end) {
    std::vector<Run> runs;
    int prev = 8;
    for (int i = 0; i < end;) {
      const int l = lengths[i];
      int j = i;
      while (j < end && lengths[j] == l) ++j;
      int count = j - i;
      if (l == 0) {
        while (count >= 11) {
          const int k = std::min(count, 138);
          runs.push_back({18, 7, static_cast<uint32_t>(k - 11)});
          count -= k;
        }
        while (count >= 3) {
          const int k = std::min(count, 10);
          runs.push_back({17, 3, static_cast<uint32_t>(k - 3)});
          count -= k;
        }
      } else {
        if (l != prev) {
          runs.push_back({l, 0, 0});
          --count;
          prev = l;
        }
        while (count >= 3) {
          const int k = std::min(count, 6);
          runs.push_back({16, 2, static_cast<uint32_t>(k - 3)});
          count -= k;
        }
      }
      while (count-- > 0) runs.push_back({l, 0, 0});
      i = j;
    }
    return runs;
  }

  LosslessCode WriteCode(const std::vector<uint32_t>& counts) {
    LosslessCode code;
    const int n = static_cast<int>(counts.size());
    std::vector<int> used;
    for (int s = 0; s < n; ++s)
      if (counts[s]) used.push_back(s);
    code.lengths.assign(n, 0);
    code.codes.assign(n, 0);
    if (used.size() <= 2 && (used.empty() || used.back() < (1 << 16))) {
      w_.Put(1, 1);
      if (used.empty() || (used.size() == 1 && used[0] == 0)) {
        w_.Put(0, 3);
        return code;
      }
      int s = 1;
      while ((1 << (2 * s + 2)) <= used.back()) ++s;
      w_.Put(static_cast<uint32_t>(s), 3);
      w_.Put(static_cast<uint32_t>(used.size() - 1), 1);
      for (int sym : used) w_.Put(static_cast<uint32_t>(sym), 2 * s + 2);
      if (used.size() == 2) {
        code.lengths[used[0]] = code.lengths[used[1]] = 1;
        code.codes[used[1]] = 1;
      }
      return code;
    }
    w_.Put(0, 1);
    std::vector<int32_t> lengths = LosslessCodeLengths(counts, 15);
    // Run-length tokens of the lengths: (symbol, extra bits, extra value).
    int last = n;
    while (last > 0 && lengths[last - 1] == 0) --last;
    std::vector<Run> runs = Runs(lengths, last);
    bool limited = o_.length_limit && last < n && runs.size() >= 2;
    if (!limited) runs = Runs(lengths, n);
    std::vector<uint32_t> cl_counts(19, 0);
    for (const Run& r : runs) ++cl_counts[r.symbol];
    std::vector<int32_t> cl_lengths = LosslessCodeLengths(cl_counts, 7);
    static constexpr int kOrder[19] = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                       7,  8,  9, 10, 11, 12, 13, 14, 15};
    int num = 19;
    while (num > 4 && cl_lengths[kOrder[num - 1]] == 0) --num;
    w_.Put(static_cast<uint32_t>(num - 4), 4);
    for (int i = 0; i < num; ++i) w_.Put(static_cast<uint32_t>(cl_lengths[kOrder[i]]), 3);
    w_.Put(limited ? 1 : 0, 1);
    if (limited) {
      const uint32_t v = static_cast<uint32_t>(runs.size() - 2);
      int e = 0;
      while (e < 7 && v >= (1u << (2 * e + 2))) ++e;
      w_.Put(static_cast<uint32_t>(e), 3);
      w_.Put(v, 2 * e + 2);
    }
    LosslessCode cl;
    const bool single =
        std::count_if(cl_lengths.begin(), cl_lengths.end(), [](int32_t l) { return l > 0; }) == 1;
    cl.codes = LosslessCanonicalCodes(cl_lengths);
    cl.lengths = cl_lengths;
    if (single) std::fill(cl.lengths.begin(), cl.lengths.end(), 0);
    for (const Run& r : runs) {
      cl.Put(&w_, r.symbol);
      w_.Put(r.extra, r.bits);
    }
    code.codes = LosslessCanonicalCodes(lengths);
    code.lengths = lengths;
    if (used.size() == 1) std::fill(code.lengths.begin(), code.lengths.end(), 0);
    return code;
  }

  static int AlphabetSize(int tree, int cache_bits) {
    switch (tree % 5) {
      case 0:
        return 280 + (cache_bits >= 0 ? 1 << cache_bits : 0);
      case 4:
        return 40;
      default:
        return 256;
    }
  }

  // One image stream (code set and pixels) of |img|, w x h.
  void Stream(const std::vector<uint32_t>& img, int w, int h, int meta_bits, int cache_bits,
              bool refs) {
    std::vector<Token> tokens = Tokens(img, w, cache_bits, refs);
    int groups = 1;
    std::vector<uint32_t> meta;
    int mw = 0;
    if (meta_bits >= 0) {
      // Tiles in a checkerboard of two groups.
      mw = TileCount(w, meta_bits);
      const int mh = TileCount(h, meta_bits);
      meta.resize(static_cast<size_t>(mw) * mh);
      for (int ty = 0; ty < mh; ++ty)
        for (int tx = 0; tx < mw; ++tx)
          meta[static_cast<size_t>(ty) * mw + tx] =
              0xff000000u | static_cast<uint32_t>((tx + ty) & 1) << 8;
      groups = 2;
    }
    // The group of each token, chosen where the decoder chooses it.
    const int mask = meta_bits >= 0 ? (1 << meta_bits) - 1 : -1;
    auto group_at = [&](int x, int y) {
      return meta.empty()
                 ? 0
                 : static_cast<int>(
                       (meta[static_cast<size_t>(y >> meta_bits) * mw + (x >> meta_bits)] >> 8) &
                       0xffff);
    };
    int64_t pos = 0;
    int x = 0, y = 0, group = 0;
    for (Token& t : tokens) {
      if ((x & mask) == 0) group = group_at(x, y);
      t.group = group;
      const int64_t adv = t.kind == 2 ? t.length : 1;
      pos += adv;
      x += static_cast<int>(adv);
      while (x >= w) x -= w, ++y;
      if (t.kind == 2 && pos < static_cast<int64_t>(img.size())) group = group_at(x, y);
    }
    std::vector<std::vector<uint32_t>> hist(5 * groups);
    for (int g = 0; g < groups; ++g)
      for (int j = 0; j < 5; ++j) hist[5 * g + j].assign(AlphabetSize(j, cache_bits), 0);
    for (const Token& t : tokens) {
      auto* hs = &hist[5 * t.group];
      if (t.kind == 0) {
        ++hs[0][(t.argb >> 8) & 0xff];
        ++hs[1][(t.argb >> 16) & 0xff];
        ++hs[2][t.argb & 0xff];
        ++hs[3][t.argb >> 24];
      } else if (t.kind == 1) {
        ++hs[0][280 + t.cache_index];
      } else {
        int sym, bits;
        uint32_t extra;
        LosslessPutPrefixValue(t.length, &sym, &bits, &extra);
        ++hs[0][256 + sym];
        LosslessPutPrefixValue(t.dist_code, &sym, &bits, &extra);
        ++hs[4][sym];
      }
    }
    w_.Put(meta_bits >= 0 ? 1 : 0, 1);
    if (meta_bits >= 0) {
      w_.Put(static_cast<uint32_t>(meta_bits), 4);
      Stream(meta, mw, TileCount(h, meta_bits), -1, -1, true);
      w_.Put(0, 4);  // k = 0: n = 0, two meta codes
      w_.Put(4, 4);  // t = 4 bits per tree index
      for (int i = 0; i < 10; ++i) w_.Put(static_cast<uint32_t>(i), 4);
    }
    w_.Put(cache_bits >= 0 ? 1 : 0, 1);
    if (cache_bits >= 0) w_.Put(static_cast<uint32_t>(cache_bits), 4);
    std::vector<LosslessCode> codes;
    for (auto& hcount : hist) codes.push_back(WriteCode(hcount));
    for (const Token& t : tokens) {
      const LosslessCode* c = &codes[5 * t.group];
      if (t.kind == 0) {
        c[0].Put(&w_, (t.argb >> 8) & 0xff);
        c[1].Put(&w_, (t.argb >> 16) & 0xff);
        c[2].Put(&w_, t.argb & 0xff);
        c[3].Put(&w_, t.argb >> 24);
      } else if (t.kind == 1) {
        c[0].Put(&w_, 280 + t.cache_index);
      } else {
        int sym, bits;
        uint32_t extra;
        LosslessPutPrefixValue(t.length, &sym, &bits, &extra);
        c[0].Put(&w_, 256 + sym);
        w_.Put(extra, bits);
        LosslessPutPrefixValue(t.dist_code, &sym, &bits, &extra);
        c[4].Put(&w_, sym);
        w_.Put(extra, bits);
      }
    }
  }

  LosslessOptions o_;
  LosslessBitWriter w_;
  std::vector<LosslessTransformPlan> plans_;
};

}  // namespace webpdec::testing

#endif  // WEBPDEC_TESTING_LOSSLESS_WRITER_H_
