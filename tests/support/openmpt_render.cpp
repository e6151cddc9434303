#include "support/openmpt_render.h"

#ifdef HOLVANDRIK_HAVE_OPENMPT
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

std::vector<int16_t> renderWithOpenmpt(const std::vector<uint8_t>& file, uint64_t limit, size_t block,
                                       const std::function<void(const ReferencePosition&)>& afterBlock) {
    std::vector<int16_t> audio;
    openmpt_module* mod = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (mod == nullptr) {
        ADD_FAILURE() << "libopenmpt cannot open the module";
        return audio;
    }
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    openmpt_module_ctl_set_integer(mod, "dither", 0);
    std::vector<int16_t> buffer(2 * block);
    uint64_t frame = 0;
    while (frame < limit) {
        const size_t n = openmpt_module_read_interleaved_stereo(mod, 44100, block, buffer.data());
        if (n == 0) break;
        if (afterBlock)
            afterBlock({openmpt_module_get_current_order(mod), openmpt_module_get_current_row(mod),
                        openmpt_module_get_current_tempo(mod), frame});
        audio.insert(audio.end(), buffer.begin(), buffer.begin() + static_cast<long>(2 * n));
        frame += n;
    }
    openmpt_module_destroy(mod);
    return audio;
}
#endif
