// The generator's software voxel projection and the player figure assembled from its parts.
#pragma once

#include <string>
#include <vector>

#include "assetgen.h"

// An orthographic view of a model: turned by yaw about the vertical, tilted down by pitch.
struct RenderView {
  float yaw_deg = 30, pitch_deg = 30;
  float centre_x = 0, centre_y = 0, centre_h = 0;  // model point drawn at the screen position
  float screen_x = 0, screen_y = 0;
  float zoom = 1;                                  // pixels per voxel
  uint32_t team_rgb = 0x3070E0;                    // colour shown for team-coloured voxels
};

// Draws the model's visible faces into `img`, depth-tested against `depth` (one float a pixel).
void render_voxels(const VoxelModel& m, const RenderView& view, Image& img, std::vector<float>& depth);

// A standing (or crouching) player built from the part models at their frames, holding `tool`,
// as one model of 0.05-unit cells.
VoxelModel assemble_figure(const std::vector<VoxelModel>& models, const std::string& tool, bool crouch);
