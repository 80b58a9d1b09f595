// What the plugin framework builds: a stereo instrument with MIDI in, parameters, programs and state.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Brackwater"
#define DISTRHO_PLUGIN_NAME "Brackwater"
#define DISTRHO_PLUGIN_URI "urn:brackwater:synth"
#define DISTRHO_PLUGIN_CLAP_ID "brackwater.synth"
#define DISTRHO_PLUGIN_BRAND_ID Bkwt
#define DISTRHO_PLUGIN_UNIQUE_ID BwSy

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1

#define DISTRHO_PLUGIN_LV2_CATEGORY "lv2:InstrumentPlugin"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Synth"
#define DISTRHO_PLUGIN_CLAP_FEATURES "instrument", "synthesizer", "stereo"
