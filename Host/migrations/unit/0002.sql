-- Unit models, schema version 1 -> 2.
-- Lines "--@ requires" start a section that runs only when the model has every table and
-- field named (a "!" asks for one it does not have); a model without them skips it.

--@ requires TradeSummary !TradeSummary(TradeSummaryID)
-- Fee categories carry their own ID in TradeSummaryID, which they keep when they are copied
-- into another project.
ALTER TABLE "TradeSummary" ADD COLUMN "TradeSummaryID" INTEGER;
UPDATE "TradeSummary" SET "TradeSummaryID" = "rdm_id";

--@ requires BQTradeSummary !BQTradeSummary(TradeSummaryID)
ALTER TABLE "BQTradeSummary" ADD COLUMN "TradeSummaryID" INTEGER;
UPDATE "BQTradeSummary" SET "TradeSummaryID" = "rdm_id";

--@ requires TradeSummary(Description)
-- The fee category 市政工程 is called 市政公用工程 from now on.
UPDATE "TradeSummary" SET "Description" = '市政公用工程' WHERE "Description" = '市政工程';

--@ requires GrossRateTempletDict.TempletDetail(Code)
-- The risk fee (FXF) is no longer a part of any unit-price composition template.
DELETE FROM "GrossRateTempletDict.TempletDetail" WHERE "Code" = 'FXF';
