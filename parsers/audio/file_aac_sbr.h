// SBR and PS header state of the AAC parser, and the derivation of the SBR frequency band
// counts from an SBR header.
#pragma once

#include <cstdint>

namespace LumoraLib {

struct SbrHeaderState {
    uint8_t amp_res[2] = {};
    uint8_t bs_amp_res = 0;
    uint8_t bs_start_freq = 0;
    uint8_t bs_stop_freq = 0;
    uint8_t bs_xover_band = 0;
    uint8_t bs_freq_scale = 2;
    uint8_t bs_alter_scale = 1;
    uint8_t bs_noise_bands = 2;
    uint8_t num_env[2] = {};
    uint8_t freq_res[2][8] = {};
    uint8_t num_noise[2] = {};
    uint8_t bs_df_env[2][8] = {};
    uint8_t bs_df_noise[2][2] = {};
    uint8_t N_Q = 0;
    uint8_t N_low = 0;
    uint8_t N_high = 0;
};

struct PsHeaderState {
    bool enable_iid = false;
    bool enable_icc = false;
    bool enable_ext = false;
    uint8_t iid_mode = 0;
    uint8_t icc_mode = 0;
};

// Writes N_Q, N_low and N_high for the header at the SBR sampling frequency index; false
// when the header cannot be used there.
bool DeriveSbrFrequencyTables(SbrHeaderState& header, uint8_t extensionSamplingFrequencyIndex);
// The master band table for bs_freq_scale above 0: its band count, or -1.
int32_t BuildSbrMasterBandsLog(uint8_t k0, uint8_t k2, const SbrHeaderState& header, uint8_t* master);
uint8_t CountSbrBands(bool warp, uint8_t bands, uint8_t lower, uint8_t upper);

}  // namespace LumoraLib
