// fxrun: one pixel effect (or one composite) over frames of the virtual
// camera, a Y4M clip or a picture file, for the numpy check beside it.
//
//   fxrun (--camera WxH | --y4m CLIP.y4m | --image FILE.png|.jpg|.webp)
//         [--frames N] --out DIR
//         (--type TYPE [--props FILE.json] [--enable-at K,...]
//          | --composite OVERLAY.png --transform X,Y,ANGLE,SCALE)
//   fxrun --jobs   (runs of the form above read from standard input, one a
//                   line with tab-separated arguments: platform/testing/job_lines.h)
//
// Camera and clip frames come through the kit's capturer on its real-time
// clock, as I420 frames converted to ARGB the way the effects' frame path
// does; a picture file is decoded once and each frame starts from it. The
// effect is made by its type name, initialised with the properties and
// enabled; "--enable-at" enables it again (the page's "enable" with the same
// properties) before those frames. Frame i is handed over with frame count
// i. For every frame DIR gets in_I.bgra (the ARGB frame before), out_I.bgra
// (after) and out_I.png, and one JSON line goes to stdout:
//   {"frame": i, "in": [w, h], "out": [w, h], "alpha_state": s}
// With --composite the overlay PNG is drawn over each frame by the
// transform (angle in radians), DIR also gets overlay.bgra and a first line
// gives the overlay's size and alpha state and the transform's 8 numbers:
//   {"overlay": [w, h], "alpha_state": s, "transform": [x, y, angle, m00,
//    m01, m10, m11, scale]}
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pixan/fourcc.h"
#include "platform/dez/dez.h"
#include "platform/testing/job_lines.h"
#include "vesk/base/json.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/pixeleffects.h"
#include "vesk/effects/resource.h"
#include "vesk/session/phone/dezvideoframe.h"

namespace {

struct Options {
  int camera_width = 0, camera_height = 0;
  std::string y4m, image, out, type, props, composite;
  int frames = 4;
  std::set<int> enable_at;
  vesk_effects::PlacementTransform transform;
};

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: fxrun SOURCE [--frames N] --out DIR --type TYPE [--props FILE.json] [--enable-at K,...]\n"
    "       fxrun SOURCE [--frames N] --out DIR --composite OVERLAY.png [--transform X,Y,ANGLE,SCALE]\n"
    "       fxrun --jobs   runs of the forms above from standard input, arguments tab-separated\n"
    "       fxrun --help   this text\n"
    "  --camera WxH             SOURCE: the virtual camera's pattern at that size\n"
    "  --y4m CLIP.y4m           SOURCE: a Y4M clip through the virtual camera\n"
    "  --image FILE             SOURCE: a .png, .jpg, .jpeg or .webp picture, each frame from it\n"
    "  --frames N               frames run (4)\n"
    "  --out DIR                in_I.bgra, out_I.bgra and out_I.png of every frame\n"
    "  --type TYPE              the pixel effect by its type name, such as grayscale or blur\n"
    "  --props FILE.json        its properties\n"
    "  --enable-at K,...        enable it again before these frames\n"
    "  --composite OVERLAY.png  the overlay drawn over each frame\n"
    "  --transform X,Y,ANGLE,SCALE   its position, angle in radians and scale (0,0,0,1)\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

bool WriteImage(const std::string& path, const vesk_effects::EffectImage& image) {
  return WriteFile(path, image.data(), size_t{4} * image.width() * image.height());
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--camera") {
      if (sscanf(value.c_str(), "%dx%d", &o->camera_width, &o->camera_height) != 2) return false;
    } else if (arg == "--y4m") {
      o->y4m = value;
    } else if (arg == "--image") {
      o->image = value;
    } else if (arg == "--frames") {
      o->frames = atoi(value.c_str());
    } else if (arg == "--out") {
      o->out = value;
    } else if (arg == "--type") {
      o->type = value;
    } else if (arg == "--props") {
      o->props = value;
    } else if (arg == "--enable-at") {
      std::stringstream list(value);
      for (std::string k; std::getline(list, k, ',');) o->enable_at.insert(atoi(k.c_str()));
    } else if (arg == "--composite") {
      o->composite = value;
    } else if (arg == "--transform") {
      float x, y, angle, scale;
      if (sscanf(value.c_str(), "%f,%f,%f,%f", &x, &y, &angle, &scale) != 4) return false;
      o->transform = {
          x, y, angle, std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle), scale};
    } else {
      return false;
    }
  }
  const int sources = (o->camera_width > 0) + !o->y4m.empty() + !o->image.empty();
  return sources == 1 && o->frames > 0 && !o->out.empty() &&
         (o->type.empty() != o->composite.empty());
}

// I420 frames of the kit's virtual camera, as captured.
struct CapturedFrames {
  std::mutex mu;
  std::condition_variable cv;
  size_t wanted = 0;
  std::vector<platform::DezFrame> frames;
  std::vector<std::vector<uint8_t>> buffers;
};

void OnCapturedFrame(platform::DezCapturer*, const platform::DezFrame* frame, void* context) {
  auto* captured = static_cast<CapturedFrames*>(context);
  std::lock_guard<std::mutex> lock(captured->mu);
  if (captured->frames.size() >= captured->wanted) return;
  captured->frames.push_back(*frame);
  captured->buffers.emplace_back(frame->buffer, frame->buffer + frame->data_size);
  captured->cv.notify_all();
}

bool Capture(const Options& o, CapturedFrames* captured) {
  platform::DezVirtualCamera camera;
  camera.name = camera.id = "fxrun";
  if (o.camera_width > 0) {
    camera.width = o.camera_width;
    camera.height = o.camera_height;
  }
  camera.y4m = o.y4m;
  const std::vector<platform::DezVirtualCamera> cameras = {camera};
  platform::DezSetCamerasForTesting(&cameras);
  if (!platform::DezOsInitialize() || !platform::DezCameraModuleInitialize()) return false;
  platform::DezCapturer* capturer = platform::DezVideoCapturerConstruct("fxrun", "fxrun", "");
  if (platform::DezConstructionFailedRecord(capturer)) {
    platform::DezFree(capturer);
    return false;
  }
  captured->wanted = static_cast<size_t>(o.frames);
  bool ok = platform::DezVideoCapturerStart(capturer, 0, 0, platform::DEZ_FORMAT_I420, 0,
                                            OnCapturedFrame, captured) == 0;
  if (ok) {
    std::unique_lock<std::mutex> lock(captured->mu);
    ok = captured->cv.wait_for(lock, std::chrono::seconds(30),
                               [&] { return captured->frames.size() >= captured->wanted; });
  }
  platform::DezDestruct(capturer);
  platform::DezSetCamerasForTesting(nullptr);
  return ok;
}

bool LoadPicture(const std::string& path, vesk_effects::ImageResource* resource) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) return false;
  const std::string ext = path.substr(path.find_last_of('.') + 1);
  if (ext == "png") return vesk_effects::ParsePNGByteStream(resource, bytes);
  if (ext == "jpg" || ext == "jpeg") return vesk_effects::ParseJPGByteStream(resource, bytes);
  if (ext == "webp") return vesk_effects::ParseWebPByteStream(resource, bytes);
  return false;
}

int RunOnce(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return Usage();

  Json::Value properties(Json::objectValue);
  std::unique_ptr<vesk_effects::Effect> effect;
  vesk_effects::ImageResource overlay("overlay");
  if (!o.type.empty()) {
    std::string text;
    if (!o.props.empty() &&
        (!ReadFile(o.props, &text) || !vesk_base::ParseJson(text, &properties, nullptr))) {
      fprintf(stderr, "fxrun: cannot read the properties %s\n", o.props.c_str());
      return 1;
    }
    effect = vesk_effects::CreatePixelEffect(o.type);
    if (effect == nullptr) {
      fprintf(stderr, "fxrun: no effect of type %s\n", o.type.c_str());
      return 1;
    }
    effect->set_id(o.type);
    effect->set_handle("fxrun");
    effect->Init(properties);
    effect->SetEnabled(true);
  } else {
    if (!LoadPicture(o.composite, &overlay)) {
      fprintf(stderr, "fxrun: cannot decode the overlay %s\n", o.composite.c_str());
      return 1;
    }
    WriteImage(o.out + "/overlay.bgra", *overlay.image());
    const vesk_effects::PlacementTransform& t = o.transform;
    printf(
        "{\"overlay\": [%d, %d], \"alpha_state\": %d, "
        "\"transform\": [%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g]}\n",
        overlay.image()->width(), overlay.image()->height(), overlay.image()->alpha_state(), t.x,
        t.y, t.angle, t.m00, t.m01, t.m10, t.m11, t.scale);
  }

  CapturedFrames captured;
  vesk_effects::ImageResource picture("picture");
  if (!o.image.empty()) {
    if (!LoadPicture(o.image, &picture)) {
      fprintf(stderr, "fxrun: cannot decode %s\n", o.image.c_str());
      return 1;
    }
  } else if (!Capture(o, &captured)) {
    fprintf(stderr, "fxrun: the camera gave no frames\n");
    return 1;
  }

  vesk_effects::EffectImage image, copy;
  for (int i = 0; i < o.frames; ++i) {
    if (!o.image.empty()) {
      image.CopyFrom(picture.image());
      image.set_alpha_state(picture.image()->alpha_state());
    } else {
      const platform::DezFrame& f = captured.frames[i];
      phone::DezVideoFrame frame;
      if (!frame.Reset(pixan::FOURCC_I420, f.width, f.height, f.width, f.height,
                       captured.buffers[i].data(), captured.buffers[i].size(), 1, 1, f.elapsed_time,
                       f.time_stamp, 0) ||
          !image.CreateFromFrame(&frame)) {
        fprintf(stderr, "fxrun: frame %d does not convert\n", i);
        return 1;
      }
    }
    const std::string n = std::to_string(i);
    const int in_w = image.width(), in_h = image.height();
    if (!WriteImage(o.out + "/in_" + n + ".bgra", image)) {
      fprintf(stderr, "fxrun: cannot write into %s\n", o.out.c_str());
      return 1;
    }
    if (effect) {
      if (o.enable_at.count(i)) {
        effect->SetProperties(properties);
        effect->SetEnabled(true);
      }
      effect->ProcessVideo(static_cast<uint32_t>(i), &image);
    } else {
      vesk_effects::EffectImage::CompositeAOverB(overlay.image(), &image, &o.transform);
    }
    WriteImage(o.out + "/out_" + n + ".bgra", image);
    copy.CopyFrom(&image);
    copy.set_alpha_state(image.alpha_state());
    std::string png;
    if (!vesk_effects::EncodePng(&copy, &png) ||
        !WriteFile(o.out + "/out_" + n + ".png", png.data(), png.size())) {
      fprintf(stderr, "fxrun: cannot write the PNG of frame %d\n", i);
      return 1;
    }
    printf("{\"frame\": %d, \"in\": [%d, %d], \"out\": [%d, %d], \"alpha_state\": %d}\n", i, in_w,
           in_h, image.width(), image.height(), image.alpha_state());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--jobs") == 0) {
    return vesk_testing::RunJobLines(argv[0], RunOnce);
  }
  return RunOnce(argc, argv);
}
