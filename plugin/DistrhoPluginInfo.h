// What the plugin framework builds: a stereo instrument with MIDI in, parameters, programs and state.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Brackwater"
#define DISTRHO_PLUGIN_NAME "Brackwater"
#define DISTRHO_PLUGIN_URI "urn:brackwater:synth"
#define DISTRHO_PLUGIN_CLAP_ID "brackwater.synth"
#define DISTRHO_PLUGIN_BRAND_ID Bkwt
#define DISTRHO_PLUGIN_UNIQUE_ID BwSy

// The editor window, where the build has one (BW_PLUGIN_UI): NanoVG over OpenGL, resizable,
// reading the bank and the meters from the plugin in the same process.
#ifndef BW_PLUGIN_UI
#define BW_PLUGIN_UI 0
#endif
#define DISTRHO_PLUGIN_HAS_UI BW_PLUGIN_UI
#if BW_PLUGIN_UI
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1
#define DISTRHO_UI_USE_NANOVG 1
#define DISTRHO_UI_USER_RESIZABLE 1
#define DISTRHO_UI_FILE_BROWSER 1
#define DISTRHO_UI_DEFAULT_WIDTH 1280
#define DISTRHO_UI_DEFAULT_HEIGHT 800
#endif
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
#define DISTRHO_PLUGIN_WANT_PARAMETER_VALUE_CHANGE_REQUEST 1

#define DISTRHO_PLUGIN_LV2_CATEGORY "lv2:InstrumentPlugin"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Synth"
#define DISTRHO_PLUGIN_CLAP_FEATURES "instrument", "synthesizer", "stereo"
