#include "disk/projects/sata_family/sx_internal_smart.h"

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_user.h"

namespace ondrel {

namespace sx {

namespace {
void add_downgrades(Record& record, const std::string& period,
                    const sx::ATA_SMART_ATTRI_ID_SATA_LINK_DOWN_GRADE_CNT& count)
{
    record.set(period + " SATA downgrade count(No-NEO)", count.noConnect);
    record.set(period + " SATA downgrade count(1.5G)", count.oneDotFiveG);
    record.set(period + " SATA downgrade count(3G)", count.threeG);
}
}  // namespace

Record internal_smart_record(const sx::ATA_SMART_ATTRI_ID_DATA& data)
{
    Record record;
    record.set("Life time power-on hours", data.powerOnPeriod / MICROSECONDS_PER_HOUR);
    record.set("Life time power cycles", data.powerCycleCnt);
    record.set("Life time unexpected power loss counts", data.unexpectedPowerLossCnt);
    record.set("Last recovery CECC", data.lastCorrectableEccWhenRecovery);
    record.set("Last recovery UNECC", data.lastUnCorrectableEccWhenRecovery);
    record.set("Current recovery CECC", data.correctableEccWhenRecovery);
    record.set("Current recovery UNECC", data.unCorrectableEccWhenRecovery);
    record.set("Current UNECC", data.eccOnTheFlyErrorCnt);
    record.set("Life time CECC", data.CorrectableEccCnt);
    record.set("Life time ECC", data.eccEvent);
    record.set("Min raw read error rate", data.minRawReadErrorRate);
    record.set("Life time program fail counts", data.programFailCnt);
    record.set("Min program rate", data.minProgramRate);
    record.set("Erase fail count", data.eraseFailCnt);
    record.set("Min erase fail rate", data.minEraseFailRate);
    record.set("Grown bad block count", data.grownBadBlkCnt);
    record.set("Current board temperature", data.currentTemperature);
    record.set("MIN. board temperature", data.minTemperature);
    record.set("MAX. board temperature", data.maxTemperature);
    record.set("MIN. board temperature base", data.minTemperatureBase);
    record.set("MAX. board temperature base", data.maxTemperatureBase);
    record.set("Temperature base const", data.TemperatureBaseConst);
    record.set("Life time host write sectors", data.lifetimeWrSector);
    record.set("Life time host read sectors", data.lifetimeRdSector);
    record.set("Life time SATA interface CRC errors", data.totalSataInterfaceCrcErrorCount);
    record.set("Current SATA interface CRC errors", data.curSataInterfaceCrcErrorCount);
    record.set("Last SATA interface CRC errors", data.recentSataInterfaceCrcErrorCount);
    record.set("Mininum PEC", data.minPec);
    record.set("Maxinum PEC", data.maxPec);
    record.set("Average PEC", data.averagePec);
    add_downgrades(record, "Life time", data.totalSataLinkDowngradeCnt);
    add_downgrades(record, "Current", data.curSataLinkDowngradeCnt);
    add_downgrades(record, "Last", data.recentSataLinkDowngradeCnt);
    record.set("Current CPU temperature", data.controllerTemperatureCurrent);
    record.set("Current MIN. CPU temperature", data.controllerTemperatureMin);
    record.set("Current MIN. CPU temperature base", data.controllerTemperatureMinBase);
    record.set("Current MAX. CPU temperature", data.controllerTemperatureMax);
    record.set("Current MAX. CPU temperature base", data.controllerTemperatureMaxBase);
    record.set("Sum of bad Au", data.sumOfBadAu);
    record.set("Write Au count", data.writeAuCount);
    record.set("Unexpected power loss protect fail count", data.UnexpectedPowerLossPtotectFailCnt);
    record.set("Ddr bit flip retry fail count", data.DdrBitFlipRetryFailCount);
    record.set("Ddr bit flip retry success count", data.DdrBitFlipRetrySuccessCount);
    record.set("Base sum of bad au count", data.BaseSumOfBadAuCount);
    record.set("Op Au count", data.OpAuCount);
    record.set("Mpecc correc err count", data.MpeccCorrecErrCnt);
    record.set("Mpecc uncorrec err count", data.MpeccUncorrecErrCnt);
    record.set("Hlba total err count", data.HlbaTotalErrCnt);
    record.set("Drive status", data.DriveStatus);
    return record;
}

}  // namespace sx

Record SxUser::read_internal_smart()
{
    sx::ATA_SMART_ATTRI_ID_DATA data{};
    base_->read_vendor(ATA_VU_INTERNAL_SMART, 0, 0, data);
    return Record{{"internal smart", sx::internal_smart_record(data)}};
}

}  // namespace ondrel
